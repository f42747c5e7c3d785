// The port-list file: the "PortList" section of the INI file at a stored path, read whole
// and rewritten all or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nolvik {

// A port list holds one short line per drive address; a file above this size is not one
// we wrote, and is neither read nor replaced. Every port number fits in it many times.
inline constexpr size_t kMaxPortListFileSize = 1u << 20;

class PortListFile {
 public:
  struct UnsignedEntry {
    std::string key;
    uint32_t value;
  };

  // Stores a copy of `path`; null makes the stored path empty.
  const std::string& SetPath(const char* path);
  // None until the first SetPath.
  const std::optional<std::string>& Path() const { return path_; }

  // Writes all entries, in order, with one rewrite of the file; all or nothing. A file
  // that cannot be read, or that would grow beyond kMaxPortListFileSize, is left as it is.
  int WriteUnsignedMany(std::span<const UnsignedEntry> entries);

  // Every key in file order with its value as an unsigned decimal number (`fallback` for an
  // empty value), the first entry of a key giving the value of every later one.
  std::vector<std::pair<std::string, uint32_t>> ReadAllUnsigned(uint32_t fallback) const;

 private:
  // The file's text; empty when it cannot be read.
  std::string Load() const;

  std::optional<std::string> path_;
};

}  // namespace nolvik
