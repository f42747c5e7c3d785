#include "library/connection.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"
#include "store/port_list.h"

namespace nolvik {
namespace {

constexpr int kConnectWaitMs = 20;

// Stops one drive's link and releases it; records an exception, the link then kept.
void StopLink(Drive& drive) {
  CatchAll([&] { drive.StopLink(); },
           [&] {
             SetLastError(
                 kErrException, "",
                 Format(msg::kCloseException, drive.LinkErrorCode(), drive.LinkErrorText()));
           });
}

// Closes the start gate for its lifetime.
class GateClosed {
 public:
  explicit GateClosed(StartGate& gate) : gate_(gate) { gate_.CloseFirst(); }
  ~GateClosed() { gate_.Reopen(); }
  GateClosed(const GateClosed&) = delete;
  GateClosed& operator=(const GateClosed&) = delete;

 private:
  StartGate& gate_;
};

// Stops the links of both kinds under the command mutex and behind the closed start gate,
// so that no command is executing meanwhile (in parallel mode attempts pass only the
// gate). The drives stay in the set, so that their buffers stay readable.
void StopLinks(bool tcp, bool udp) {
  auto& app = App();
  app.command_mutex.lock_first();
  std::lock_guard lock(app.command_mutex, std::adopt_lock);
  GateClosed gate(app.start_gate);
  if (tcp) App().reconnect_armed = 0;
  app.drives.Stop([&](Drive& drive) {
    if (drive.tcp() ? tcp : udp) StopLink(drive);
  });
}

std::shared_ptr<Drive> NewDrive(size_t i, const std::string& address, LinkKind kind) {
  auto& app = App();
  return std::make_shared<Drive>(i, address, kind, app);
}

// False when a Close interrupted it.
bool OpenTcp(const std::vector<std::string>& drives, uint64_t stops, int& failures) {
  auto& app = App();
  for (size_t i = 0; i < drives.size(); ++i) {
    auto drive = NewDrive(i, drives[i], LinkKind::kTcp);
    if (!app.drives.AppendUnlessStopped(drive, stops)) return false;
    if (drive->StartTcp()) drive->WaitConnected(kConnectWaitMs);
    if (drive->Connected() == 0) ++failures;
  }
  if (failures == 0) App().reconnect_armed = 1;
  return true;
}

bool OpenUdp(const std::vector<std::string>& drives, uint64_t stops, int& failures) {
  auto& app = App();
  // Every port is chosen and stored before the first drive starts, so that the port
  // list is held only for its read-modify-write, not while drives connect.
  std::vector<uint16_t> ports;
  {
    std::lock_guard lock(app.port_list_mu);
    ports = AssignPorts(app.config_key, app.port_list_file, drives,
                        static_cast<uint16_t>(app.next_udp_port.load()));
  }
  for (size_t i = 0; i < drives.size(); ++i) {
    auto drive = NewDrive(i, drives[i], LinkKind::kUdp);
    if (!app.drives.AppendUnlessStopped(drive, stops)) return false;
    app.next_udp_port = ports[i];
    int started = drive->StartUdp(ports[i]);
    if (!started) SetLastError(kErrOpen, "", msg::kFailToConnect);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (started) drive->WaitConnected(kConnectWaitMs);
    if (drive->Connected() == 0) ++failures;
  }
  return true;
}

}  // namespace

void CloseAll() {
  // Whatever the mode now: an Open with an empty drive list changed the mode but left the
  // links of the Open before it running.
  StopLinks(true, true);
  App().drives.ClearConnected();
  // What was captured up to here is on file when Close returns.
  App().capture.Flush();
  // A closed library holds no kit threads or descriptors. Outside the command mutex: the
  // close callbacks still queued run first and may call into the library.
  kit::StopIfIdle();
}

}  // namespace nolvik

namespace nolvik {

int32_t OpenAll(int32_t mode) {
  auto& app = App();
  auto drives = app.drive_list.Addresses();
  // Kit objects of an earlier Open are stopped and released first, never leaked.
  if (!drives.empty()) StopLinks(true, true);

  app.next_udp_port = 7777;
  if (drives.empty()) {
    SetLastError(kErrOpen, "", msg::kNoDrives);
    return 0;
  }
  app.drives.Empty();
  int failures = 0;
  uint64_t stops = app.drives.Stops();
  CatchAll(
      [&] {
        bool whole =
            mode != 0 ? OpenTcp(drives, stops, failures) : OpenUdp(drives, stops, failures);
        // Interrupted by a Close: the drives it stopped and those never tried are down.
        if (!whole) {
          failures = 0;
          for (size_t i = 0; i < drives.size(); ++i) failures += app.drives.Connected(i) == 0;
        }
      },
      [] { SetLastError(kErrOpen, "", Format(msg::kOpenException, errno)); });
  if (failures == 0) return 1;

  std::string description = Format(msg::kConnectSummary, static_cast<unsigned>(failures),
                                   static_cast<unsigned>(drives.size()));
  for (size_t i = 0; i < drives.size(); ++i) {
    if (app.drives.Connected(i) == 0) description += "\r\n" + drives[i];
  }
  SetLastError(kErrOpen, "", description);
  return 0;
}

}  // namespace nolvik
