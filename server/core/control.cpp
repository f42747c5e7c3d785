// Who may act: the lease, the jog dead-man and the drives' own watchdogs.
#include <sys/random.h>

#include "core/core.h"
#include "core/token.h"
#include "nolvik.h"

namespace nolvikd {
namespace {

constexpr auto kControlTick = std::chrono::milliseconds(10);

// Draws 16 random bytes from the kernel and writes each as two lowercase hex digits, high half
// first, so an id has 32 characters: the byte 0xa7 becomes "a7".
std::string NewLeaseId() {
  unsigned char bits[16] = {};
  size_t filled = 0;
  while (filled < sizeof bits) {
    ssize_t got = getrandom(bits + filled, sizeof bits - filled, 0);
    // getrandom may deliver fewer bytes than asked, or -1 when a signal interrupts it. Just a
    // positive count moves the fill mark on; the loop then asks for the rest.
    if (got > 0) filled += static_cast<size_t>(got);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bits) {
    id += kDigits[b >> 4];
    id += kDigits[b & 15];
  }
  return id;
}

}  // namespace

LeaseView Core::Lease() const {
  std::lock_guard lock(control_mutex_);
  return {!lease_holder_.empty(), lease_holder_};
}

// Takes over without asking the present holder: the old id stops matching in MayAct once the three
// fields are replaced together under the lock. The jogs are stopped after the lock is released
// because StopJogs takes the same mutex.
std::string Core::TakeLease(const std::string& client) {
  std::string id = NewLeaseId();
  {
    std::lock_guard lock(control_mutex_);
    lease_holder_ = client;
    lease_id_ = id;
    lease_renewed_ = Clock::now();
  }
  Event e{"lease", 0, -1, {}};
  e.detail["holder"] = client;
  feed_->Publish(std::move(e));
  // Control passed: jogs of anyone else stop.
  StopJogs(client, "lease");
  return id;
}

bool Core::RenewLease(const std::string& client) {
  std::lock_guard lock(control_mutex_);
  if (lease_holder_.empty() || lease_holder_ != client) return false;
  lease_renewed_ = Clock::now();
  return true;
}

void Core::ReleaseLease(const std::string& client) {
  {
    std::lock_guard lock(control_mutex_);
    // A release from a client that does not hold the lease changes nothing and publishes nothing,
    // so a late one cannot end the lease of the client that took over.
    if (lease_holder_.empty() || lease_holder_ != client) return;
    lease_holder_.clear();
    lease_id_.clear();
  }
  Event e{"lease", 0, -1, {}};
  e.detail["holder"] = nullptr;
  feed_->Publish(std::move(e));
}

// With no holder anyone may act. Otherwise the actor needs the holder's label or the current lease
// id; an empty id is turned down before the comparison.
bool Core::MayAct(const Actor& actor) const {
  std::lock_guard lock(control_mutex_);
  if (lease_holder_.empty()) return true;
  if (actor.label == lease_holder_) return true;
  return !actor.lease_id.empty() && SameToken(actor.lease_id, lease_id_);
}

void Core::ClientGone(const std::string& client) {
  std::vector<int> stops;
  {
    std::lock_guard lock(control_mutex_);
    for (size_t i = 0; i < jogs_.size(); ++i) {
      if (jogs_[i].active && jogs_[i].owner == client) stops.push_back(static_cast<int>(i));
    }
  }
  for (int drive : stops) {
    RunCommand(drive, Command::kJogStop, 0, {client + " (gone)", ""}, [](const Outcome&) {});
  }
  ReleaseLease(client);
}

void Core::StopJogs(const std::string& except_owner, const char* why) {
  std::vector<std::pair<int, std::string>> stops;
  {
    std::lock_guard lock(control_mutex_);
    for (size_t i = 0; i < jogs_.size(); ++i) {
      if (jogs_[i].active && jogs_[i].owner != except_owner) {
        stops.emplace_back(static_cast<int>(i), jogs_[i].owner);
      }
    }
  }
  for (auto& [drive, owner] : stops) {
    RunCommand(drive, Command::kJogStop, 0, {"server (" + std::string(why) + ")", ""},
               [](const Outcome&) {});
  }
}

// Every tick: jogs whose renewal is late stop, a lease whose renewal is late ends.
void Core::ControlLoop() {
  std::unique_lock lock(control_mutex_);
  while (!control_stop_) {
    control_wake_.wait_for(lock, kControlTick);
    if (control_stop_) break;
    auto now = Clock::now();
    std::vector<int> late;
    for (size_t i = 0; i < jogs_.size(); ++i) {
      // Late means more than 150 ms since the last renewal. With a look about every 10 ms, a jog
      // last renewed at 0 ms is normally found by about 160 ms.
      if (jogs_[i].active && now - jogs_[i].renewed > kJogRenewal)
        late.push_back(static_cast<int>(i));
    }
    std::string expired;
    if (!lease_holder_.empty() && now - lease_renewed_ > kLeaseRenewal) expired = lease_holder_;
    if (late.empty() && expired.empty()) continue;
    // StopJogs and ReleaseLease lock control_mutex_ themselves and it is not recursive, so holding
    // it here would deadlock.
    lock.unlock();
    for (int drive : late) {
      RunCommand(drive, Command::kJogStop, 0, {"server (jog not renewed)", ""},
                 [](const Outcome&) {});
    }
    if (!expired.empty()) {
      StopJogs("", "lease expired");
      ReleaseLease(expired);
    }
    lock.lock();
  }
}

// The drive stops by itself when it hears nothing for a few periods: the poll feeds it.
int Core::ArmWatchdog(int drive) {
  Motion& m = motion_[drive];
  // Set before the armed check: a switch-off task that OnRound queued earlier sees this flag and
  // leaves the watchdog on. The start time is renewed too, which restarts OnRound's grace time.
  m.server_motion = true;
  m.started = Clock::now();
  if (m.armed) return 0;
  auto period_ms = std::chrono::duration_cast<std::chrono::milliseconds>(timing_.period).count();
  // Four periods plus two timeouts, but at least 250 ms and at most 65535. At 50 Hz with a 30 ms
  // timeout, 4 * 20 + 2 * 30 = 140 becomes 250; at 10 Hz it is 460.
  auto timeout = std::max<int64_t>(250, 4 * period_ms + 2 * timing_.timeout.count());
  timeout = std::min<int64_t>(timeout, 65535);
  uint16_t node = drives_[static_cast<size_t>(drive)].node;
  if (WriteWatchDogTimeOut(static_cast<uint8_t>(node), static_cast<int32_t>(timeout)) != 1 ||
      WriteWatchDogEnable(node, 1) != 1) {
    return ThreadFailure().code;
  }
  m.armed = true;
  return 0;
}

}  // namespace nolvikd
