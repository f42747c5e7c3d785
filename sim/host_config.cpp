/*
 * Creates the configuration directory, stores the INI path in a file there, then writes the INI
 * with one line per address and port pair.
 */
#include "sim/host_config.h"

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace nolvik::sim {

bool WriteHostConfig(const std::string& config_home, const std::string& ini_path,
                     const std::vector<std::string>& addresses,
                     const std::vector<uint16_t>& ports) {
  namespace fs = std::filesystem;
  fs::path key = fs::path(config_home) / "Kelvara" / "Nolvik Library" / "Config";
  std::error_code ec;
  fs::create_directories(key, ec);
  if (ec) return false;
  std::ofstream(key / "INIFilePath") << ini_path;
  std::ofstream out(ini_path);
  out << "[PortList]\n";
  for (size_t i = 0; i < addresses.size() && i < ports.size(); ++i) {
    in_addr a{};
    if (inet_pton(AF_INET, addresses[i].c_str(), &a) != 1) return false;
    // The key is the address's bytes in memory order read as a signed number.
    int32_t key_value;
    std::memcpy(&key_value, &a.s_addr, sizeof key_value);
    out << key_value << "=" << ports[i] << "\n";
  }
  // Closing flushes the buffer, so a late write error still shows in the result.
  out.close();
  return static_cast<bool>(out);
}

std::vector<uint16_t> ConsecutivePorts(uint16_t first, size_t count) {
  std::vector<uint16_t> ports;
  // Keep first + count - 1 within 65535, as the cast wraps to 0.
  for (size_t i = 0; i < count; ++i) ports.push_back(static_cast<uint16_t>(first + i));
  return ports;
}

}  // namespace nolvik::sim
