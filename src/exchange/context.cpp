/*
 * Keeps one counter per thread for each kind of scope, so nested scopes add up and the answer
 * changes back only when the outermost one ends.
 */
#include "exchange/context.h"

namespace nolvik {
namespace {

thread_local int t_no_reconnect = 0;
thread_local int t_per_drive = 0;

}  // namespace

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
