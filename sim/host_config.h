// The library's per-user configuration, written for a program that hosts simulated drives
// (tests, the benchmark, the demo): the INI path it uses and a local UDP port per drive
// address, so that such a program never reads or changes the user's own port list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nolvik::sim {

// Writes the store under `config_home` (the directory XDG_CONFIG_HOME will name) pointing
// at `ini_path`, and a "PortList" giving addresses[i] the port ports[i]. False when a file
// cannot be written or an address is not dotted IPv4.
bool WriteHostConfig(const std::string& config_home, const std::string& ini_path,
                     const std::vector<std::string>& addresses, const std::vector<uint16_t>& ports);

// Ports first, first + 1, ... for `count` drives.
std::vector<uint16_t> ConsecutivePorts(uint16_t first, size_t count);

}  // namespace nolvik::sim
