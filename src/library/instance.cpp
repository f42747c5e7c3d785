#include "library/instance.h"

#include "library/connection.h"
#include "library/drive_list.h"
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

// ---- start-up and shut-down ----

LibraryInstance::LibraryInstance() {
  // The initialisation hook: every setting at its default.
  next_udp_port = 7777;
  retry_count = 1;
  execute_timeout = 30;
  trigger_send = 0;
  trigger_receive = 0;
  G().auto_reconnect = 1;
  G().reconnect_armed = 0;
  SetExchangeHost(this);
  kit::SetTraceRecorder(&trace);
  StartTraceFromEnvironment(trace);
}

LibraryInstance::~LibraryInstance() {
  // The exit hook: close every connection, release the configuration key, then stop the
  // kit's threads so that no code of the library runs once it is unmapped.
  CloseAll();
  config_key.Close();
  kit::Shutdown();
  // Last: with the kit's threads gone nothing more is captured; the rest goes on file.
  kit::SetTraceRecorder(nullptr);
  trace.Stop();
}

// ---- drive events ----

void LibraryInstance::DriveConnected(Drive&) {
  kit::PostCallback(G().on_connect.load());
}

void LibraryInstance::DriveClosed(Drive&) {
  kit::PostCallback(G().on_close.load());
}

void LibraryInstance::DriveReceived(Drive&) {
  if (trigger_receive == 1) kit::PostCallback(G().on_data_receive.load());
}

// ---- the exchanges' host ----

ExchangeSettings LibraryInstance::Settings() const {
  return {execute_timeout.load(), retry_count.load(), G().parallel_drives.load() != 0};
}

int LibraryInstance::CheckNode(uint16_t node) {
  return NodeCheck(node);
}

std::shared_ptr<Drive> LibraryInstance::DriveOf(uint16_t node) const {
  if (node == 0) return nullptr;
  return drives.Get(node - 1u);
}

void LibraryInstance::DataSent() {
  if (trigger_send != 1) return;
  if (auto fn = G().on_data_send.load()) fn();
}

}  // namespace nolvik
