/*
 * Keeps an ini path; writing does nothing and returns 0, and the key list is empty.
 */
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
namespace nolvik {
class CIni {
 public:
  virtual ~CIni() = default;
  const char* SetPath(const char* path) {
    path_ = path ? path : "";
    // Valid only until the next SetPath.
    return path_.c_str();
  }
  int WriteUnsignedMany(const std::vector<std::pair<std::string, uint32_t>>&) { return 0; }
  std::vector<std::string> KeyNameList() const { return {}; }

 private:
  std::string path_;
};
}  // namespace nolvik
