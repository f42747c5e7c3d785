// The benchmark's own surroundings: a private per-user configuration directory (never the
// user's real one), the drives' loopback addresses and their seeded local UDP ports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kMaxDrives = 128;
// The sweep's drives follow the others: up to 64 answering and one silent.
inline constexpr int kSweepDrives = 65;
inline constexpr int kFirstSweepNode = kMaxDrives + 1;
inline constexpr uint16_t kFirstUdpPort = 21700;
// The server section's drives (up to kServerDrives) and the server's own address.
inline constexpr int kDriveBlock = 9;
inline constexpr int kServerDriveBlock = 150;
inline constexpr int kServerDrives = 64;
// The Sparkplug section's drives (127.0.137.x; its broker and server on 127.0.136.x).
inline constexpr int kSparkplugDriveBlock = 137;
inline constexpr int kSparkplugDrives = 64;
// The Sparkplug fleet: ten edge nodes of 16 drives each, their drives on 127.0.155.x.
inline constexpr int kFleetDriveBlock = 155;
inline constexpr int kFleetNodes = 10;
inline constexpr int kFleetDrivesPerNode = 16;

// 127.0.<block>.2 upwards, one per drive.
std::string DriveAddress(int node, int block = kDriveBlock);
std::vector<std::string> DriveAddresses(int count, int block = kDriveBlock);
// The private directory PrivateConfig made the current one.
std::string PrivateDir();

// Points XDG_CONFIG_HOME and the current directory at a fresh temporary directory and
// seeds the port list there; the destructor removes the directory.
class PrivateConfig {
 public:
  PrivateConfig();
  ~PrivateConfig();
  PrivateConfig(const PrivateConfig&) = delete;
  PrivateConfig& operator=(const PrivateConfig&) = delete;

  bool ok() const { return !dir_.empty(); }
  // Each address gets its own local UDP port, first_port upwards.
  bool SeedPorts(const std::vector<std::string>& addresses, uint16_t first_port);

 private:
  std::string dir_;
  std::string previous_cwd_;
};

}  // namespace bench
