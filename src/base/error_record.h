// A last-error record: code, command text and description, replaced as a whole. The
// library keeps one per process; the layers below it write into the one they are given.
//
// The process's record also keeps each thread's own latest failure, and a thread inside an
// ErrorCapture writes its failures into the capture instead: a batch keeps each entry's
// failure apart and records only the one it reports.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace nolvik {

struct ErrorEntry {
  int code = 0;
  std::string command;
  std::string description;
};

class ErrorRecord {
 public:
  enum class Scope { kLocal, kProcess };
  explicit ErrorRecord(Scope scope = Scope::kLocal) : scope_(scope) {}

  // Replaces the whole record (for the process's record: and the calling thread's).
  void Set(int code, std::string_view command, std::string_view description);
  ErrorEntry Get() const;

 private:
  const Scope scope_;
  mutable std::mutex mu_;  // keeps the three fields consistent for readers
  ErrorEntry entry_;
};

// The calling thread's latest failure written to the process's record; code 0 and empty
// texts when it has none. Its texts are cut to 254 characters.
ErrorEntry ThreadError();

// While alive, failures this thread writes to the process's record go here instead. Nests.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The latest failure captured, which is then forgotten.
  ErrorEntry Take();

 private:
  friend class ErrorRecord;
  ErrorEntry entry_;
  ErrorCapture* outer_;
};

}  // namespace nolvik
