#include "base/error_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace nolvik {
namespace {

// As much as a caller's copy of the record holds (a 255-byte block).
constexpr size_t kThreadTextSize = 255;

// A thread's record in fixed arrays: a thread_local with a destructor would register a
// thread-exit hook that keeps the library loaded after dlclose.
struct ThreadRecord {
  int32_t code;
  char command[kThreadTextSize];
  char description[kThreadTextSize];
};
static_assert(std::is_trivially_destructible_v<ThreadRecord>);

thread_local ThreadRecord t_record{};
thread_local ErrorCapture* t_capture = nullptr;

void CopyCut(std::string_view text, char* out) {
  size_t n = std::min(text.size(), kThreadTextSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

void ErrorRecord::Set(int code, std::string_view command, std::string_view description) {
  if (scope_ == Scope::kProcess) {
    if (t_capture) {
      t_capture->entry_ = {code, std::string(command), std::string(description)};
      return;
    }
    t_record.code = code;
    CopyCut(command, t_record.command);
    CopyCut(description, t_record.description);
  }
  std::lock_guard lock(mu_);
  entry_.code = code;
  entry_.command.assign(command);
  entry_.description.assign(description);
}

ErrorEntry ErrorRecord::Get() const {
  std::lock_guard lock(mu_);
  return entry_;
}

ErrorEntry ThreadError() {
  return {t_record.code, t_record.command, t_record.description};
}

ErrorCapture::ErrorCapture() : outer_(t_capture) {
  t_capture = this;
}

ErrorCapture::~ErrorCapture() {
  t_capture = outer_;
}

ErrorEntry ErrorCapture::Take() {
  return std::exchange(entry_, ErrorEntry{});
}

}  // namespace nolvik
