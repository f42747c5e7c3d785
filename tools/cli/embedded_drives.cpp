/*
 * Starts a row of simulated drives on consecutive loopback addresses and gives the library a
 * throwaway configuration for them. Start picks the address block, either the caller's base or the
 * first of several that comes up, and StartBlock starts the whole block or keeps none of it. Only
 * then does WritePrivateConfig run, so the addresses it writes are those of drives already
 * started. The destructor stops the drives before it removes the temporary directory.
 */
#include "embedded_drives.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "sim/host_config.h"

namespace nvcli {
namespace {

// The nets tried after 127.0.0.x, so that a simulator already serving there does not stop
// the demo: the demo's row of the table that keeps every user of loopback apart.
struct Nets {
  // The defaults form an empty range: a loop from 0 to -1 runs no pass, and first == 0 is what the
  // static_assert below rejects.
  int first = 0;
  int last = -1;
};
constexpr Nets DemoNets() {
  struct Row {
    std::string_view owner;
    int first, last;
  };
  constexpr Row kRows[] = {
#define NOLVIK_LOOPBACK(owner, first_net, last_net, first_port, last_port) \
  {#owner, first_net, last_net},
#include "support/loopback.def"
  };
  for (const Row& row : kRows) {
    if (row.owner == "cli_demo") return {row.first, row.last};
  }
  return {};
}
constexpr Nets kFallbackNets = DemoNets();
static_assert(kFallbackNets.first > 0, "loopback.def has no cli_demo row");

// Free local UDP ports, one per drive: bound together so that they differ, then released.
std::vector<uint16_t> FreeUdpPorts(size_t count) {
  // Every socket stays open until the last port is known; closing one early would let the system
  // hand out its port a second time.
  std::vector<int> sockets;
  std::vector<uint16_t> ports;
  for (size_t i = 0; i < count; ++i) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) break;
    sockets.push_back(fd);
    // The zeroed address asks for port 0, so bind picks a free port and getsockname must read back
    // which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      break;
    }
    ports.push_back(ntohs(a.sin_port));
  }
  for (int fd : sockets) close(fd);
  return ports;
}

}  // namespace

std::string DefaultBases() {
  std::string text = "127.0.0.2";
  for (int net = kFallbackNets.first; net <= kFallbackNets.last; ++net)
    text += ", 127.0." + std::to_string(net) + ".2";
  return text;
}

EmbeddedDrives::~EmbeddedDrives() {
  for (auto& drive : drives_) drive->Stop();
  if (dir_.empty()) return;
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool EmbeddedDrives::Start(int count, const std::string& base, std::string* error) {
  if (!base.empty()) {
    in_addr parsed{};
    if (inet_pton(AF_INET, base.c_str(), &parsed) != 1) {
      *error = base + " is not an IPv4 address";
      return false;
    }
    // s_addr is in network byte order, so bytes[0] is the first number of the address on any host.
    auto bytes = reinterpret_cast<const unsigned char*>(&parsed.s_addr);
    if (bytes[0] != 127 || bytes[3] == 0 || bytes[3] + count - 1 > 254) {
      *error = base + " cannot start " + std::to_string(count) +
               " drives: the simulated drives need loopback addresses 127.x.y.1 to 127.x.y.254";
      return false;
    }
    std::string prefix = base.substr(0, base.rfind('.') + 1);
    return StartBlock(prefix, bytes[3], count, error) && WritePrivateConfig(error);
  }
  // Only a block that fails to start leads to the next one; a configuration failure is returned at
  // once. If every block fails, error holds the message of the last.
  if (StartBlock("127.0.0.", 2, count, error)) return WritePrivateConfig(error);
  for (int net = kFallbackNets.first; net <= kFallbackNets.last; ++net) {
    if (StartBlock("127.0." + std::to_string(net) + ".", 2, count, error))
      return WritePrivateConfig(error);
  }
  return false;
}

bool EmbeddedDrives::StartBlock(const std::string& prefix, int first, int count,
                                std::string* error) {
  drives_.clear();
  addresses_.clear();
  for (int i = 0; i < count; ++i) {
    std::string address = prefix + std::to_string(first + i);
    auto drive = std::make_unique<nolvik::sim::Drive>(address);
    drive->set_realistic(true);
    drive->set_recording(false);
    if (!drive->Start(error)) {
      *error = address + ": " + *error;
      drives_.clear();
      addresses_.clear();
      return false;
    }
    drives_.push_back(std::move(drive));
    addresses_.push_back(address);
  }
  return true;
}

bool EmbeddedDrives::WritePrivateConfig(std::string* error) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
  std::string pattern = (fs::temp_directory_path() / "nolvik-demo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    *error = "cannot create a temporary directory";
    return false;
  }
  // Set before the configuration is written, so that the destructor removes the directory even
  // when the writing fails.
  dir_ = pattern;
  if (!nolvik::sim::WriteHostConfig(dir_ + "/config", dir_ + "/Nolvik Lib.ini", addresses_,
                                    FreeUdpPorts(addresses_.size()))) {
    *error = "cannot write the private configuration in " + dir_;
    return false;
  }
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  return true;
}

}  // namespace nvcli
