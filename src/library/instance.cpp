#include "library/instance.h"

#include "library/connection.h"
#include "library/drive_list.h"
#include "library/exchange.h"
#include "library/trace.h"

namespace nolvik {

// Constructed in this order at load and destroyed in reverse at unload: the drive list
// first, then the instance, whose destructor still uses the list.
namespace {
Globals g_globals;
LibraryInstance g_app;
}  // namespace

Globals& G() {
  return g_globals;
}
LibraryInstance& App() {
  return g_app;
}
ExchangeContext& Exchange() {
  return g_app.exchange;
}

// ---- start-up and shut-down ----

LibraryInstance::LibraryInstance() {
  // The initialisation hook: every setting at its default.
  next_udp_port = 7777;
  settings.retries = 1;
  settings.timeout_ms = 30;
  trigger_send = 0;
  trigger_receive = 0;
  G().auto_reconnect = 1;
  G().reconnect_armed = 0;
  kit::SetTraceRecorder(&trace);
  StartTraceFromEnvironment(trace);
}

LibraryInstance::~LibraryInstance() {
  // The exit hook: close every connection, release the configuration key, then stop the
  // kit's threads so that no code of the library runs once it is unmapped. No callback
  // starts from here on: at process exit a host's runtime (an interpreter) may already be
  // gone, and at unload its functions may be. One running is waited for.
  G().callbacks.Shutdown();
  CloseAll();
  config_key.Close();
  kit::Shutdown();
  // Last: with the kit's threads gone nothing more is captured; the rest goes on file.
  kit::SetTraceRecorder(nullptr);
  trace.Stop();
}

// ---- drive events ----

namespace {

uint16_t NodeOf(const Drive& drive) {
  return static_cast<uint16_t>(drive.index() + 1);
}

// Connect and close notifications are never dropped; the callback is read when it runs.
void Notify(CallbackKind kind, const Drive& drive) {
  if (!G().callbacks.Registered(kind)) return;
  kit::PostCallback({[kind, node = NodeOf(drive)] { G().callbacks.Call(kind, node); }, false});
}

}  // namespace

void LibraryInstance::DriveConnected(Drive& drive) {
  Notify(CallbackKind::kConnect, drive);
}

void LibraryInstance::DriveClosed(Drive& drive) {
  Notify(CallbackKind::kClose, drive);
}

bool LibraryInstance::WantsReceipts() const {
  return trigger_receive == 1 && G().callbacks.Registered(CallbackKind::kDataReceived);
}

void LibraryInstance::DriveReceived(Drive& drive, const uint8_t* data, size_t length) {
  if (!WantsReceipts()) return;
  // Each notification carries its own receipt, which the callback reads as the node's.
  kit::PostCallback({[node = NodeOf(drive), receipt = Bytes(data, data + length)] {
                       G().callbacks.Call(CallbackKind::kDataReceived, node, &receipt);
                     },
                     true});
}

// ---- the drives as the exchanges see them ----

std::shared_ptr<Drive> LibraryInstance::Find(uint16_t node) {
  return DriveOfNode(node);
}

int LibraryInstance::Check(Drive& drive) {
  return CheckDrive(drive);
}

void LibraryInstance::DataSent(Drive& drive) {
  const uint16_t node = NodeOf(drive);
  // A callback that sends to the drive it was told about has replaced that receipt.
  HostCallbacks::SentOnThisThread(node);
  if (trigger_send != 1) return;
  G().callbacks.Call(CallbackKind::kDataSent, node);
}

}  // namespace nolvik
