// The caller's copy of the last-error record, and of the calling thread's own.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/catch_all.h"
#include "library/instance.h"
#include "nolvik.h"

namespace {

constexpr size_t kErrorBlockSize = 255;

// A 255-byte block holding `text`, cut to 254 characters when longer.
char* ErrorBlock(const std::string& text) {
  char* block = static_cast<char*>(std::malloc(kErrorBlockSize));
  if (!block) return nullptr;
  size_t n = std::min(text.size(), kErrorBlockSize - 1);
  std::memcpy(block, text.data(), n);
  std::memset(block + n, 0, kErrorBlockSize - n);
  return block;
}

// The caller's copy of `entry`.
void Fill(NolvikErrorInfo* info, const nolvik::ErrorEntry& entry) {
  info->code = entry.code;
  info->command = ErrorBlock(entry.command);
  info->description = ErrorBlock(entry.description);
  // Out of memory: hand out no half record.
  if (!info->command || !info->description) {
    std::free(info->command);
    std::free(info->description);
    info->command = nullptr;
    info->description = nullptr;
  }
}

}  // namespace

using namespace nolvik;

void GetLastErrorInfo(NolvikErrorInfo* info) {
  if (!info) return;
  // Out of memory for the copy: code 0 and empty texts, and the record
  // that is being read stays as it was.
  CatchAll([&] { Fill(info, App().errors.Get()); }, [&] { Fill(info, {}); });
}

void NolvikGetThreadErrorInfo(NolvikErrorInfo* info) {
  if (!info) return;
  // Out of memory for the copy: code 0 and empty texts, and the record
  // that is being read stays as it was.
  CatchAll([&] { Fill(info, ThreadError()); }, [&] { Fill(info, {}); });
}
