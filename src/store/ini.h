// CIni: access to the "PortList" section of the INI file at a stored path.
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
inline constexpr size_t kMaxIniSize = 1u << 20;

class CIni {
 public:
  struct UnsignedEntry {
    std::string key;
    uint32_t value;
  };

  CIni() = default;
  CIni(const CIni&) = default;
  CIni& operator=(const CIni&) = default;
  virtual ~CIni();

  // Stores a copy of `path`; null makes the stored path empty.
  const std::string& SetPath(const char* path);
  // None until the first SetPath.
  const std::optional<std::string>& Path() const { return path_; }

  // The key's value text, trimmed; empty when the key, the section or the file is absent.
  std::string ReadText(const char* key) const;
  // The value as an unsigned decimal number; `fallback` when the value is empty.
  uint32_t ReadUnsigned(const char* key, uint32_t fallback) const;

  // Writes the value with "%u". Nonzero on success; a null or unusable key gives 0.
  int WriteUnsigned(const char* key, uint32_t value);
  // Writes all entries, in order, with one rewrite of the file; all or nothing. A file
  // that cannot be read, or that would grow beyond kMaxIniSize, is left as it is.
  int WriteUnsignedMany(std::span<const UnsignedEntry> entries);

  // The section's lines, each zero-terminated, and one more terminator. Returns the
  // characters stored not counting that last terminator; when the buffer is too small
  // the list is cut and size - 2 is returned.
  size_t ReadSection(char* buffer, size_t size) const;
  // The section's key names in file order, each zero-terminated, and one more
  // terminator. Returns the summed lengths plus one per key, whatever fits; with a null
  // buffer it only measures (a full copy needs the result plus one byte).
  size_t KeyNames(char* buffer, size_t size) const;
  std::vector<std::string> KeyNameList() const;
  // Every key in file order with ReadUnsigned's value for it, from one read of the file.
  std::vector<std::pair<std::string, uint32_t>> ReadAllUnsigned(uint32_t fallback) const;

 private:
  // The file's text; empty when it cannot be read.
  std::string Load() const;

  std::optional<std::string> path_;
};

}  // namespace nolvik
