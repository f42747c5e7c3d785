#include "capture/file_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/pcapng.h"

namespace nolvik::capture {
namespace {

constexpr int kReaderPollMs = 10;

// write() with SIGPIPE held back for the call: a FIFO whose reader went away gives EPIPE,
// and the signal it raised for this thread is taken before it could end the host. One that
// was already pending is the host's and stays.
ssize_t WriteWithoutSigpipe(int fd, const uint8_t* p, size_t n) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t r = ::write(fd, p, n);
  const int error = errno;
  if (r < 0 && error == EPIPE && !was_pending) {
    const timespec now{0, 0};
    sigtimedwait(&pipe_only, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return r;
}

}  // namespace

int FileSink::Open(const std::string& path) {
  Close();
  error_ = 0;
  whole_ = 0;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) error_ = errno;
  return error_;
}

bool FileSink::Append(const uint8_t* blocks, size_t length,
                      const std::function<bool()>& keep_waiting) {
  size_t written = 0;
  while (written < length) {
    ssize_t r = WriteWithoutSigpipe(fd_, blocks + written, length - written);
    if (r > 0) {
      written += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waiting_.store(true, std::memory_order_relaxed);
      if (keep_waiting()) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, kReaderPollMs);
        continue;
      }
      error_ = EAGAIN;
    } else {
      error_ = r < 0 ? errno : EIO;
    }
    waiting_.store(false, std::memory_order_relaxed);
    CutToWholeBlocks(blocks, written);
    return false;
  }
  waiting_.store(false, std::memory_order_relaxed);
  whole_ += length;
  return true;
}

void FileSink::CutToWholeBlocks(const uint8_t* blocks, size_t written) {
  whole_ += WholeBlockBytes(blocks, written);
  // A FIFO cannot be cut; what its reader got of a block is lost with the capture.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
    (void)!::ftruncate(fd_, static_cast<off_t>(whole_));
}

void FileSink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace nolvik::capture
