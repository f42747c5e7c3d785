/*
 * Holds the process-wide host pointer and, per thread, counts of live scopes, which nest and are
 * compared with zero.
 */
#include "exchange/host.h"

#include <atomic>

namespace nolvik {
namespace {

std::atomic<ExchangeHost*> g_host{nullptr};
thread_local int t_no_reconnect = 0;
thread_local int t_per_drive = 0;

}  // namespace

void SetExchangeHost(ExchangeHost* host) {
  g_host.store(host, std::memory_order_release);
}

// SetExchangeHost must have run first, as the pointer is dereferenced unchecked; its release store
// pairs with this acquire load.
ExchangeHost& Host() {
  return *g_host.load(std::memory_order_acquire);
}

NoReconnectScope::NoReconnectScope() {
  ++t_no_reconnect;
}

NoReconnectScope::~NoReconnectScope() {
  --t_no_reconnect;
}

bool ReconnectAllowedOnThisThread() {
  return t_no_reconnect == 0;
}

PerDriveScope::PerDriveScope() {
  ++t_per_drive;
}

PerDriveScope::~PerDriveScope() {
  --t_per_drive;
}

bool PerDriveOnThisThread() {
  return t_per_drive != 0;
}

}  // namespace nolvik
