// Whole-file reads and writes for tests that prepare or inspect configuration files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nvtest {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace nvtest
