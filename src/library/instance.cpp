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
  // gone, and at unload its functions may be. One running is waited for. Then the
  // reconnects that batches left running end, while the links and threads they use are up.
  callbacks.Shutdown();
  batch_reconnects.JoinAll();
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

// ---- the drive list ----

bool DriveList::Add(std::string_view address) {
  std::lock_guard lock(mu_);
  const auto [listed, inserted] = listed_.emplace(address);
  if (!inserted) return false;
  try {
    addresses_.emplace_back(address);
  } catch (...) {
    listed_.erase(listed);
    throw;
  }
  return true;
}

void DriveList::Clear() {
  std::vector<std::string> old;
  std::unordered_set<std::string> old_set;
  {
    std::lock_guard lock(mu_);
    old.swap(addresses_);
    old_set.swap(listed_);
  }
}

size_t DriveList::Count() const {
  std::lock_guard lock(mu_);
  return addresses_.size();
}

std::string DriveList::AddressOf(uint16_t node) const {
  std::lock_guard lock(mu_);
  if (node == 0 || node > addresses_.size()) return {};
  return addresses_[node - 1u];
}

std::vector<std::string> DriveList::Addresses() const {
  std::lock_guard lock(mu_);
  return addresses_;
}

// ---- the drives as the exchanges see them ----

std::shared_ptr<Drive> InstanceDrives::Find(uint16_t node) {
  if (node == 0 || node > app_.drive_list.Count()) {
    app_.errors.Set(kErrInvalidNode, "", msg::kInvalidNode);
    return nullptr;
  }
  return app_.drives.Get(node - 1u);
}

int InstanceDrives::Check(Drive& drive) {
  const int connected = drive.Connected();
  // Only a dropped drive of an armed TCP Open may be reconnected first.
  if (connected != 0 || app_.auto_reconnect == 0 || app_.reconnect_armed == 0) return connected;
  return CheckConnection(drive);
}

void InstanceDrives::DataSent(Drive& drive) {
  // While no callback runs anywhere, no thread has an announced receipt to forget.
  const bool in_calls = app_.callbacks.running_calls.load(std::memory_order_relaxed) != 0;
  if (!in_calls && app_.trigger_send != 1) return;
  const uint16_t node = NodeOf(drive);
  // A callback that sends to the drive it was told about has replaced that receipt.
  if (in_calls) HostCallbacks::SentOnThisThread(node);
  if (app_.trigger_send != 1) return;
  app_.callbacks.Call(CallbackKind::kDataSent, node);
}

int LibraryInstance::CheckNode(uint16_t node) {
  std::shared_ptr<Drive> drive = exchange_drives.Find(node);
  return drive ? exchange_drives.Check(*drive) : 0;
}

}  // namespace nolvik
