// The library instance: the composition root and the one owner of the library's state. It
// holds the settings, the callbacks, the last-error record, the drive list, the store and
// the drives of the current Open; it hears every drive's events and serves the exchanges
// below as their host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/error_record.h"
#include "base/locks.h"
#include "capture/traffic_capture.h"
#include "drive/drive.h"
#include "exchange/batch_reconnects.h"
#include "exchange/context.h"
#include "library/callbacks.h"
#include "library/drive_list.h"
#include "nolvik.h"
#include "store/config_store.h"
#include "store/port_list_file.h"

namespace nolvik {

class LibraryInstance;

// The drives as the exchanges see them: the node's drive, the connection check, the
// data-sent notice. An object of its own rather than a second base of the instance, so that
// the exchange's calls reach its functions directly, not through adjusting thunks. Its code
// is in instance.cpp, beside the instance's members it reads; a reconnect and a callback
// that runs go on from there to reconnect.cpp and callbacks.cpp.
class InstanceDrives final : public DriveAccess {
 public:
  explicit InstanceDrives(LibraryInstance& app) : app_(app) {}
  std::shared_ptr<Drive> Find(uint16_t node) override;
  int Check(Drive& drive) override;
  void DataSent(Drive& drive) override;  // the data-sent callback, on the sending thread

 private:
  LibraryInstance& app_;
};

class LibraryInstance : public DriveEvents {
 public:
  LibraryInstance();   // start-up: the initialisation hook
  ~LibraryInstance();  // shut-down: the exit hook

  // Drive events: the host callbacks, on the kit's callback thread.
  void DriveConnected(Drive& drive) override;
  void DriveClosed(Drive& drive) override;
  void DriveReceived(Drive& drive, const uint8_t* receipt, size_t length) override;
  bool WantsReceipts() const override;

  // The work of IsOpenByNodeID: Find, then Check. Returns the node's flag.
  int CheckNode(uint16_t node);

  // Fields, in the order of the library's data model.
  // The port list's store: the configuration key, the file it names, and the lock that
  // keeps Opens on other threads off both while one assigns ports.
  std::mutex port_list_mu;
  ConfigKey config_key;
  PortListFile port_list_file;
  std::atomic<int32_t> trigger_send{0};
  std::atomic<int32_t> trigger_receive{0};
  std::atomic<int32_t> next_udp_port{7777};
  // TCP auto-reconnect: the host's switch (SetTCPAutoReconnect), and whether the drives of
  // the current Open may be reconnected (a TCP Open that connected every drive arms it, a
  // Close disarms it).
  std::atomic<int32_t> auto_reconnect{1};
  std::atomic<int32_t> reconnect_armed{0};
  DriveList drive_list;     // what AddAxis added
  HostCallbacks callbacks;  // the four host callbacks
  DriveSet drives;          // the drives of the current Open, with their buffers and flags
  // One reconnect at a time in the default mode (each drive also has its own).
  std::mutex reconnect_lock;
  // One execution attempt at a time in the whole process, in the default mode; each drive's
  // own exchange lock is taken after it in every mode.
  CommandMutex command_mutex;
  // Every attempt passes it; Open and Close close it to go ahead of attempts not started.
  StartGate start_gate;
  ErrorRecord errors{ErrorRecord::Scope::kProcess};
  // The execute time-out, the retry count and the mode.
  ExchangeSettings settings;
  InstanceDrives exchange_drives{*this};
  // What every exchange is handed: the members above.
  ExchangeContext exchange{settings, errors, command_mutex, start_gate, exchange_drives};
  // The threads of reconnects that batches within a limit left running.
  BatchReconnects batch_reconnects;
  // The traffic capture (NOLVIK_TRACE, NolvikSetTraceFile); the kit reports to it.
  capture::TrafficCapture capture;
};

LibraryInstance& App();

}  // namespace nolvik
