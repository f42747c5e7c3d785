/*
 * Reads small files whole and replaces them through a temporary file. ReplaceFile resolves a
 * symbolic link, refuses targets that are not writable regular files, and creates the temporary
 * beside the real target, because a rename cannot cross file systems. The order write, fsync,
 * close, rename matters: the new name must not appear before its contents are on disk.
 */
#include "store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace nolvik {
namespace {

// Owns one descriptor. Close reports the result of close and sets the field to -1, so the
// destructor does not close the same number again.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// A write may take only part of the data, so the loop goes on with the rest and retries after a
// signal.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
    return;
  }
  // A slash at position 0 is the root itself: "/a" splits into "/" and "a", not into an empty
  // directory.
  dir = slash == 0 ? "/" : path.substr(0, slash);
  base = path.substr(slash + 1);
}

// Creates a fresh temporary file next to the target; its name is returned in `tmp`.
int CreateTemporary(const std::string& dir, const std::string& base, std::string& tmp) {
  static std::atomic<unsigned> counter{0};
  // Keep the name within the file system's name limit however long the base name is.
  const std::string stem = base.substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = dir + "/." + stem + ".tmp." + std::to_string(::getpid()) + "." +
          std::to_string(counter.fetch_add(1));
    // O_EXCL fails with EEXIST on a name already taken, such as a leftover of an earlier process
    // with the same id; the next counter value then gives another name.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Flushes the directory entry changed by the rename. Errors are ignored, since the new contents
// are already in place.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ResolveTarget(const std::string& path, std::string& target) {
  struct stat st {};
  // A path that does not exist yet also fails lstat and is kept, so new files can be created.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = path;
    return true;
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return false;  // dangling link: do not guess where it should point
  target = real.get();
  return true;
}

FileRead ReadWholeFile(const std::string& path, std::string& out, size_t max_size) {
  out.clear();
  if (path.empty()) return FileRead::kMissing;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat st {};
  // Checks the opened descriptor, not the path, so the file judged is the one read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::kFailed;
  if (static_cast<unsigned long long>(st.st_size) > max_size) return FileRead::kFailed;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      return FileRead::kFailed;
    }
    if (n == 0) return FileRead::kOk;
    // The file may grow after fstat, so the limit is checked again before each append.
    if (out.size() + static_cast<size_t>(n) > max_size) {
      out.clear();
      return FileRead::kFailed;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool ReplaceFile(const std::string& path, std::string_view contents) {
  if (path.empty()) return false;
  std::string target;
  if (!ResolveTarget(path, target)) return false;

  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(st.st_mode)) return false;
  // A read-only file was made so on purpose; the rename would not ask. The access check
  // passes for root whatever the mode, so a file with no write bit at all is kept as well.
  if (exists && (st.st_mode & 0222) == 0) return false;
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

  std::string dir, base, tmp;
  SplitPath(target, dir, base);
  // A path ending in a slash names no file.
  if (base.empty()) return false;
  Fd fd(CreateTemporary(dir, base, tmp));
  if (fd.get() < 0) return false;

  // The umask may have narrowed the mode at creation; this restores the old file's bits before the
  // rename.
  if (exists) ::fchmod(fd.get(), st.st_mode & 07777);
  bool ok = WriteAll(fd.get(), contents) && ::fsync(fd.get()) == 0;
  // Close stands first so that it runs even when the write failed.
  ok = fd.Close() && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncDirectory(dir);
  return true;
}

}  // namespace nolvik
