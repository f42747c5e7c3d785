/*
 * Gives access to one section of an INI file by path, keeping no state but that path. Reads go
 * through Load, which fetches the whole file again each time, and leave the parsing to the ini
 * functions. Both write methods end in WriteUnsignedMany, which edits the text in memory and
 * replaces the file only after its checks have passed. SetPath has to come first: without a path,
 * reads find nothing and writes return 0.
 */
#include "store/ini.h"

#include <cstring>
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
  // A '=' would end the key early when read back, and a line break would split the entry.
  if (key.empty() || key.find_first_of("=\r\n", 0) != std::string_view::npos) return false;
  if (key.find('\0') != std::string_view::npos) return false;
  if (key.front() == '[' || key.front() == ';' || key.front() == '#') return false;
  // Reading trims these blanks, so such a key would never match its own line and a repeated write
  // would add another.
  constexpr std::string_view kBlank = " \t";
  return kBlank.find(key.front()) == std::string_view::npos &&
         kBlank.find(key.back()) == std::string_view::npos;
}

// Copies a zero-separated list into the buffer, keeping both final terminators when it
// has to cut.
void CopyList(const std::string& list, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  if (list.size() <= size) {
    std::memcpy(buffer, list.data(), list.size());
    return;
  }
  // Example: "a=1" and two terminators take 5 bytes; with size 4 the buffer becomes "a=" and two
  // terminators, and ReadSection returns 2.
  std::memcpy(buffer, list.data(), size);
  buffer[size - 1] = '\0';
  if (size >= 2) buffer[size - 2] = '\0';
}

}  // namespace

CIni::~CIni() = default;

const std::string& CIni::SetPath(const char* path) {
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

std::string CIni::Load() const {
  std::string text;
  // Drops whatever a failed read left behind. Readers thus see any failure as empty text, which is
  // why WriteUnsignedMany does its own read and looks at the result.
  if (!path_ || ReadWholeFile(*path_, text, kMaxIniSize) != FileRead::kOk) text.clear();
  return text;
}

std::string CIni::ReadText(const char* key) const {
  if (key == nullptr) return {};
  return ini::FindValue(Load(), kSection, key).value_or(std::string());
}

namespace {

uint32_t UnsignedOrFallback(const std::string& text, uint32_t fallback) {
  // The fallback covers only empty text; anything else goes to the parser, even when it is not a
  // number.
  if (text.empty()) return fallback;
  return ParseUnsigned32(std::string_view(text).substr(0, kNumberTextLimit));
}

}  // namespace

uint32_t CIni::ReadUnsigned(const char* key, uint32_t fallback) const {
  return UnsignedOrFallback(ReadText(key), fallback);
}

std::vector<std::pair<std::string, uint32_t>> CIni::ReadAllUnsigned(uint32_t fallback) const {
  std::vector<std::pair<std::string, uint32_t>> entries;
  // The entries own their strings, so the text from Load may go before the loop runs and the keys
  // can be moved out.
  for (auto& [key, value] : ini::SectionEntries(Load(), kSection)) {
    entries.emplace_back(std::move(key), UnsignedOrFallback(value, fallback));
  }
  return entries;
}

int CIni::WriteUnsigned(const char* key, uint32_t value) {
  if (key == nullptr) return 0;
  const UnsignedEntry entry{key, value};
  return WriteUnsignedMany(std::span(&entry, 1));
}

int CIni::WriteUnsignedMany(std::span<const UnsignedEntry> entries) {
  if (!path_ || path_->empty()) return 0;
  std::vector<ini::Assignment> assignments;
  assignments.reserve(entries.size());
  for (const UnsignedEntry& e : entries) {
    if (!IsWritableKey(e.key)) return 0;
    assignments.push_back({e.key, std::to_string(e.value)});
  }
  std::string old_text;
  const FileRead read = ReadWholeFile(*path_, old_text, kMaxIniSize);
  // Never replace a file we could not read: its entries would be lost.
  if (read == FileRead::kFailed) return 0;
  const std::string new_text = ini::Assign(old_text, kSection, assignments);
  // Unchanged text counts as success without a rewrite, but only if the file was really read.
  if (read == FileRead::kOk && new_text == old_text) return 1;
  // Nor write one that the next Open would refuse to read.
  if (new_text.size() > kMaxIniSize) return 0;
  return ReplaceFile(*path_, new_text) ? 1 : 0;
}

size_t CIni::ReadSection(char* buffer, size_t size) const {
  std::string list;
  for (const std::string& line : ini::SectionLines(Load(), kSection)) {
    list += line;
    list += '\0';
  }
  list += '\0';
  CopyList(list, buffer, size);
  if (buffer == nullptr || size == 0) return 0;
  if (list.size() <= size) return list.size() - 1;
  return size >= 2 ? size - 2 : 0;
}

std::vector<std::string> CIni::KeyNameList() const {
  std::vector<std::string> keys;
  for (const std::string& line : ini::SectionLines(Load(), kSection)) {
    if (const auto key = ini::KeyOfLine(line)) keys.emplace_back(*key);
  }
  return keys;
}

size_t CIni::KeyNames(char* buffer, size_t size) const {
  std::string list;
  for (const std::string& key : KeyNameList()) {
    list += key;
    list += '\0';
  }
  const size_t total = list.size();
  list += '\0';
  CopyList(list, buffer, size);
  return total;
}

}  // namespace nolvik
