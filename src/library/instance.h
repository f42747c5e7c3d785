// The library instance: the composition root. It holds the settings, the callbacks, the
// last-error record, the drive list, the store and the drives of the current Open; it
// hears every drive's events and serves the exchanges below as their host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "base/command_mutex.h"
#include "base/cvector.h"
#include "base/error_record.h"
#include "capture/recorder.h"
#include "drive/drive_set.h"
#include "exchange/context.h"
#include "library/callbacks.h"
#include "nolvik.h"
#include "store/config_store.h"
#include "store/ini.h"

namespace nolvik {

class LibraryInstance : public DriveEvents, public DriveAccess {
 public:
  LibraryInstance();   // start-up: the initialisation hook
  ~LibraryInstance();  // shut-down: the exit hook

  // Drive events: the host callbacks, on the kit's callback thread.
  void DriveConnected(Drive& drive) override;
  void DriveClosed(Drive& drive) override;
  void DriveReceived(Drive& drive, const uint8_t* receipt, size_t length) override;
  bool WantsReceipts() const override;

  // The drives as the exchanges see them.
  std::shared_ptr<Drive> Find(uint16_t node) override;
  int Check(Drive& drive) override;
  void DataSent(Drive& drive) override;  // the data-sent callback, on the sending thread

  // Fields, in the order of the library's data model.
  ConfigKey config_key;  // the registry-key holder
  CIni ini;
  std::atomic<int32_t> trigger_send{0};
  std::atomic<int32_t> trigger_receive{0};
  std::atomic<int32_t> next_udp_port{7777};
  DriveSet drives;  // the drives of the current Open, with their buffers and flags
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
  // What every exchange is handed: the members above.
  ExchangeContext exchange{settings, errors, command_mutex, start_gate, *this};
  // The traffic capture (NOLVIK_TRACE, NolvikSetTraceFile); the kit reports to it.
  capture::Recorder trace;
};

// Process-wide values outside the instance.
struct Globals {
  CVector<std::string> drive_list;
  // The addresses of the drive list, for AddAxis's duplicate check in constant time; it
  // and the list change together under drive_list_mu.
  std::mutex drive_list_mu;
  std::unordered_set<std::string> drive_addresses;
  std::atomic<int32_t> connection_mode{0};
  std::atomic<int32_t> auto_reconnect{1};
  std::atomic<int32_t> reconnect_armed{0};
  HostCallbacks callbacks;  // the four host callbacks
};

Globals& G();
LibraryInstance& App();

}  // namespace nolvik
