// The demo's own simulated drives, served inside the process, and a private library
// configuration so that the demo neither touches nor depends on the user's port list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/drive.h"

namespace nvcli {

// The first addresses tried without a base, in turn: "127.0.0.2, 127.0.107.2, ...".
std::string DefaultBases();

class EmbeddedDrives {
 public:
  EmbeddedDrives() = default;
  ~EmbeddedDrives();
  EmbeddedDrives(const EmbeddedDrives&) = delete;
  EmbeddedDrives& operator=(const EmbeddedDrives&) = delete;

  // Starts `count` drives from the loopback address `base` on (empty: on the first free
  // one of a few blocks), points XDG_CONFIG_HOME at a temporary directory and gives each
  // drive a free local UDP port.
  bool Start(int count, const std::string& base, std::string* error);
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  bool StartBlock(const std::string& prefix, int first, int count, std::string* error);
  bool WritePrivateConfig(std::string* error);

  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives_;
  std::vector<std::string> addresses_;
  std::string dir_;
};

}  // namespace nvcli
