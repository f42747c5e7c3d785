#include "environment.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace bench {

namespace fs = std::filesystem;

std::string DriveAddress(int node) {
  return "127.0.9." + std::to_string(1 + node);
}

std::vector<std::string> DriveAddresses(int count) {
  std::vector<std::string> out;
  for (int node = 1; node <= count; ++node) out.push_back(DriveAddress(node));
  return out;
}

PrivateConfig::PrivateConfig() {
  std::error_code ec;
  previous_cwd_ = fs::current_path(ec).string();
  std::string pattern = (fs::temp_directory_path(ec) / "nolvik-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  // A configuration key created afresh puts the INI file in the current directory.
  if (chdir(dir_.c_str()) != 0) dir_.clear();
}

PrivateConfig::~PrivateConfig() {
  if (dir_.empty()) return;
  std::error_code ec;
  if (!previous_cwd_.empty()) fs::current_path(previous_cwd_, ec);
  fs::remove_all(dir_, ec);
}

bool PrivateConfig::SeedPorts(const std::vector<std::string>& addresses, uint16_t first_port) {
  if (dir_.empty()) return false;
  fs::path key = fs::path(dir_) / "config" / "Kelvara" / "Nolvik Library" / "Config";
  std::error_code ec;
  fs::create_directories(key, ec);
  if (ec) return false;
  std::string ini = dir_ + "/Nolvik Lib.ini";
  std::ofstream(key / "INIFilePath") << ini;
  std::ofstream out(ini);
  out << "[PortList]\n";
  uint16_t port = first_port;
  for (const auto& a : addresses) {
    in_addr v{};
    if (inet_pton(AF_INET, a.c_str(), &v) != 1) return false;
    // The key is the address's bytes in memory order read as a signed number.
    int32_t key_value;
    std::memcpy(&key_value, &v.s_addr, sizeof key_value);
    out << key_value << "=" << port++ << "\n";
  }
  return static_cast<bool>(out);
}

}  // namespace bench
