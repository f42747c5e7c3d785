#include "store/port_list_file.h"

#include <string_view>

#include "base/decimal32.h"
#include "store/atomic_file.h"
#include "store/ini_text.h"

namespace nolvik {
namespace {

constexpr std::string_view kSection = "PortList";
// Only this much of a value takes part in number parsing.
constexpr size_t kNumberTextLimit = 64;

// A key we can write without changing the meaning of other lines.
bool IsWritableKey(std::string_view key) {
  if (key.empty() || key.find_first_of("=\r\n", 0) != std::string_view::npos) return false;
  if (key.find('\0') != std::string_view::npos) return false;
  if (key.front() == '[' || key.front() == ';' || key.front() == '#') return false;
  constexpr std::string_view kBlank = " \t";
  return kBlank.find(key.front()) == std::string_view::npos &&
         kBlank.find(key.back()) == std::string_view::npos;
}

}  // namespace

const std::string& PortListFile::SetPath(const char* path) {
  if (path == nullptr) {
    if (path_) {
      path_->clear();
    } else {
      path_.emplace();
    }
    return *path_;
  }
  path_ = std::string(path);
  return *path_;
}

std::string PortListFile::Load() const {
  std::string text;
  if (!path_ || ReadWholeFile(*path_, text, kMaxPortListFileSize) != FileRead::kOk) text.clear();
  return text;
}

namespace {

uint32_t UnsignedOrFallback(const std::string& text, uint32_t fallback) {
  if (text.empty()) return fallback;
  return ParseUnsigned32(std::string_view(text).substr(0, kNumberTextLimit));
}

}  // namespace

std::vector<std::pair<std::string, uint32_t>> PortListFile::ReadAllUnsigned(
    uint32_t fallback) const {
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (auto& [key, value] : ini::SectionEntries(Load(), kSection)) {
    entries.emplace_back(std::move(key), UnsignedOrFallback(value, fallback));
  }
  return entries;
}

int PortListFile::WriteUnsignedMany(std::span<const UnsignedEntry> entries) {
  if (!path_ || path_->empty()) return 0;
  std::vector<ini::Assignment> assignments;
  assignments.reserve(entries.size());
  for (const UnsignedEntry& e : entries) {
    if (!IsWritableKey(e.key)) return 0;
    assignments.push_back({e.key, std::to_string(e.value)});
  }
  std::string old_text;
  const FileRead read = ReadWholeFile(*path_, old_text, kMaxPortListFileSize);
  // Never replace a file we could not read: its entries would be lost.
  if (read == FileRead::kFailed) return 0;
  const std::string new_text = ini::Assign(old_text, kSection, assignments);
  if (read == FileRead::kOk && new_text == old_text) return 1;
  // Nor write one that the next Open would refuse to read.
  if (new_text.size() > kMaxPortListFileSize) return 0;
  return ReplaceFile(*path_, new_text) ? 1 : 0;
}

}  // namespace nolvik
