// The capture's file: opened and written so that it never blocks or kills the host.
//
// A FIFO is opened without waiting for a reader (none: ENXIO at once) and stays non-blocking,
// so a reader that stops reading holds up only the writer thread, for as long as the caller
// of Append lets it; writing to a reader that went away fails with EPIPE and raises no
// SIGPIPE. A write that fails leaves the file ending at its last whole block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace nolvik::capture {

class FileSink {
 public:
  FileSink() = default;
  ~FileSink() { Close(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates `path` (truncated, mode 0644, close-on-exec) for a new capture. 0, or the
  // system error number.
  int Open(const std::string& path);
  // Writes `blocks` (whole blocks) after those on file. While a reader does not take them,
  // waits as long as `keep_waiting()` answers true, with waiting() true meanwhile. False
  // after a failure, or when it gave up; the file then ends at its last whole block.
  bool Append(const uint8_t* blocks, size_t length, const std::function<bool()>& keep_waiting);
  // The system error number of the last failed Append or Open.
  int error() const { return error_; }
  bool waiting() const { return waiting_.load(std::memory_order_relaxed); }
  void Close();

 private:
  void CutToWholeBlocks(const uint8_t* blocks, size_t written);

  int fd_ = -1;
  uint64_t whole_ = 0;  // bytes on file, all of them whole blocks
  int error_ = 0;
  std::atomic<bool> waiting_{false};
};

}  // namespace nolvik::capture
