// A last-error record: code, command text and description, replaced as a whole. The
// library keeps one per process; the layers below it write into the one they are given.
#pragma once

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
  // Replaces the whole record.
  void Set(int code, std::string_view command, std::string_view description);
  ErrorEntry Get() const;

 private:
  mutable std::mutex mu_;  // keeps the three fields consistent for readers
  ErrorEntry entry_;
};

}  // namespace nolvik
