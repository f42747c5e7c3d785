#include "library/instance.h"

#include "base/messages.h"
#include "library/capture_start.h"
#include "library/connection.h"
#include "library/exchange.h"
#include "library/last_error.h"
#include "library/reconnect.h"
#include "nolvik.h"

namespace nolvik {

namespace {
LibraryInstance g_app;
}  // namespace

LibraryInstance& App() {
  return g_app;
}
ExchangeContext& Exchange() {
  return g_app.exchange;
}

// ---- start-up and shut-down ----

LibraryInstance::LibraryInstance() {
  // The initialisation hook; every setting has its default from its member.
  kit::SetCapture(&capture);
  StartCaptureFromEnvironment(capture);
}

LibraryInstance::~LibraryInstance() {
  // The exit hook: close every connection, release the configuration key, then stop the
  // kit's threads so that no code of the library runs once it is unmapped. No callback
  // starts from here on: at process exit a host's runtime (an interpreter) may already be
  // gone, and at unload its functions may be. One running is waited for.
  callbacks.Shutdown();
  CloseAll();
  config_key.Close();
  kit::Shutdown();
  // Last: with the kit's threads gone nothing more is captured; the rest goes on file.
  kit::SetCapture(nullptr);
  capture.Stop();
}

// ---- drive events ----

namespace {

uint16_t NodeOf(const Drive& drive) {
  return static_cast<uint16_t>(drive.index() + 1);
}

// Connect and close notifications are never dropped; the callback is read when it runs.
void Notify(HostCallbacks& callbacks, CallbackKind kind, const Drive& drive) {
  if (!callbacks.Registered(kind)) return;
  kit::PostCallback(
      {[&callbacks, kind, node = NodeOf(drive)] { callbacks.Call(kind, node); }, false});
}

}  // namespace

void LibraryInstance::DriveConnected(Drive& drive) {
  Notify(callbacks, CallbackKind::kConnect, drive);
}

void LibraryInstance::DriveClosed(Drive& drive) {
  Notify(callbacks, CallbackKind::kClose, drive);
}

bool LibraryInstance::WantsReceipts() const {
  return trigger_receive == 1 && callbacks.Registered(CallbackKind::kDataReceived);
}

void LibraryInstance::DriveReceived(Drive& drive, const uint8_t* data, size_t length) {
  if (!WantsReceipts()) return;
  // Each notification carries its own receipt, which the callback reads as the node's.
  kit::PostCallback({[this, node = NodeOf(drive), receipt = Bytes(data, data + length)] {
                       callbacks.Call(CallbackKind::kDataReceived, node, &receipt);
                     },
                     true});
}

// ---- the drives as the exchanges see them ----

std::shared_ptr<Drive> LibraryInstance::Find(uint16_t node) {
  if (node == 0 || node > drive_list.Count()) {
    SetLastError(kErrInvalidNode, "", msg::kInvalidNode);
    return nullptr;
  }
  return drives.Get(node - 1u);
}

int LibraryInstance::Check(Drive& drive) {
  return CheckConnection(drive);
}

int LibraryInstance::CheckNode(uint16_t node) {
  std::shared_ptr<Drive> drive = Find(node);
  return drive ? Check(*drive) : 0;
}

void LibraryInstance::DataSent(Drive& drive) {
  const uint16_t node = NodeOf(drive);
  // A callback that sends to the drive it was told about has replaced that receipt.
  HostCallbacks::SentOnThisThread(node);
  if (trigger_send != 1) return;
  callbacks.Call(CallbackKind::kDataSent, node);
}

}  // namespace nolvik
