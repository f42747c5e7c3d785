// The lock that makes the port list's read-modify-write whole between processes: an
// advisory flock on a file beside the INI file, which, unlike the INI file, is never
// replaced by a rename. The lock file stays when released; removing it would race.
#pragma once

#include <chrono>
#include <string>

namespace nolvik {

// Long enough for any holder that is making progress (a read, a write and an fsync of a
// small file); a holder stuck longer must not stall an Open.
inline constexpr std::chrono::milliseconds kPortListLockWait{1000};

// "<INI file>.lock", beside the file a symbolic link names, so that every path to one
// INI file gives one lock.
std::string PortListLockPath(const std::string& ini_path);

class PortListLock {
 public:
  enum class State {
    kHeld,         // ours until destruction
    kBusy,         // another holder kept it for the whole wait
    kUnavailable,  // no lock file can be made here, or the file system cannot lock
  };

  // Waits up to `wait` for the lock, polling every millisecond.
  PortListLock(const std::string& ini_path, std::chrono::milliseconds wait);
  PortListLock(const PortListLock&) = delete;
  PortListLock& operator=(const PortListLock&) = delete;
  ~PortListLock();

  State state() const { return state_; }
  // Writing is safe when we hold the lock, and no worse than it always was where nobody
  // can lock. It is not while a live holder may be half way through its own update: our
  // file could replace its entries or its file ours.
  bool MayWrite() const { return state_ != State::kBusy; }

 private:
  int fd_ = -1;
  State state_ = State::kUnavailable;
};

}  // namespace nolvik
