#include "store/port_list_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "store/atomic_file.h"

namespace nolvik {
namespace {

// A regular file we may lock; never follows a link planted at the lock's name, never
// blocks on a FIFO. Read access is enough for flock, so a read-only lock file works too.
int OpenLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string PortListLockPath(const std::string& ini_path) {
  if (ini_path.empty()) return {};
  std::string target;
  if (!ResolveTarget(ini_path, target)) return {};
  return target + ".lock";
}

PortListLock::PortListLock(const std::string& ini_path, std::chrono::milliseconds wait) {
  const std::string path = PortListLockPath(ini_path);
  if (path.empty()) return;
  fd_ = OpenLockFile(path);
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      state_ = State::kHeld;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;  // no locking on this file system
    if (std::chrono::steady_clock::now() >= deadline) {
      state_ = State::kBusy;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

PortListLock::~PortListLock() {
  // Closing the only descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace nolvik
