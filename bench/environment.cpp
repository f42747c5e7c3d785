/*
 * Gives the benchmark its loopback addresses and a temporary home for the library's configuration.
 * PrivateConfig changes state of the whole process, the environment and the current directory, so
 * it has to be in place before drives are opened and to outlive them. SeedPorts then writes the
 * port list into that directory.
 */
#include "environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "sim/host_config.h"

namespace bench {

namespace fs = std::filesystem;

std::string DriveAddress(int node, int block) {
  return "127.0." + std::to_string(block) + "." + std::to_string(1 + node);
}

std::vector<std::string> DriveAddresses(int count, int block) {
  std::vector<std::string> out;
  for (int node = 1; node <= count; ++node) out.push_back(DriveAddress(node, block));
  return out;
}

// Reads the current directory, so the answer is right only while a PrivateConfig is alive and
// nothing else has changed directory.
std::string PrivateDir() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

PrivateConfig::PrivateConfig() {
  std::error_code ec;
  previous_cwd_ = fs::current_path(ec).string();
  std::string pattern = (fs::temp_directory_path(ec) / "nolvik-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  // A configuration key created afresh puts the INI file in the current directory.
  if (chdir(dir_.c_str()) != 0) dir_.clear();
}

PrivateConfig::~PrivateConfig() {
  if (dir_.empty()) return;
  std::error_code ec;
  // Leaves the directory before it is removed, so the process is not left in a deleted one.
  if (!previous_cwd_.empty()) fs::current_path(previous_cwd_, ec);
  fs::remove_all(dir_, ec);
}

bool PrivateConfig::SeedPorts(const std::vector<std::string>& addresses, uint16_t first_port) {
  if (dir_.empty()) return false;
  return nolvik::sim::WriteHostConfig(dir_ + "/config", dir_ + "/Nolvik Lib.ini", addresses,
                                      nolvik::sim::ConsecutivePorts(first_port, addresses.size()));
}

}  // namespace bench
