// The loopback addresses and local ports of this test program, from its row in
// loopback.def: no two programs share a net or a port, so ctest may run them together.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace nvtest {

struct LoopbackBlock {
  std::string_view owner;
  int first_net, last_net;    // 127.0.<net>.x
  int first_port, last_port;  // 0 0: none
};

inline constexpr LoopbackBlock kLoopbackBlocks[] = {
#define NOLVIK_LOOPBACK(owner, first_net, last_net, first_port, last_port) \
  {#owner, first_net, last_net, first_port, last_port},
#include "support/loopback.def"
};

// Indices, not pointers: the sanitizers' checks make a pointer comparison non-constant.
constexpr bool LoopbackBlocksApart() {
  constexpr size_t n = std::size(kLoopbackBlocks);
  for (size_t i = 0; i < n; ++i) {
    const auto& a = kLoopbackBlocks[i];
    if (a.first_net < 1 || a.first_net > a.last_net || a.last_net > 254) return false;
    if (a.first_port > a.last_port) return false;
    for (size_t j = 0; j < n; ++j) {
      const auto& b = kLoopbackBlocks[j];
      if (i == j) continue;
      if (a.owner == b.owner) return false;
      if (a.first_net <= b.last_net && b.first_net <= a.last_net) return false;
      if (a.first_port != 0 && b.first_port != 0 && a.first_port <= b.last_port &&
          b.first_port <= a.last_port) {
        return false;
      }
    }
  }
  return true;
}
static_assert(LoopbackBlocksApart(), "loopback.def: two blocks share a net, a port or a name");

// The index of `owner`'s block, or -1.
constexpr int LoopbackBlockIndex(std::string_view owner) {
  for (size_t i = 0; i < std::size(kLoopbackBlocks); ++i) {
    if (kLoopbackBlocks[i].owner == owner) return static_cast<int>(i);
  }
  return -1;
}

#ifdef NOLVIK_TEST_NAME
static_assert(LoopbackBlockIndex(NOLVIK_TEST_NAME) >= 0,
              "this test program needs its own row in support/loopback.def");
inline constexpr const LoopbackBlock& kOwnBlock =
    kLoopbackBlocks[LoopbackBlockIndex(NOLVIK_TEST_NAME)];

// "127.0.<n>." for this program's net `net` (0 for its first).
inline std::string Prefix(int net = 0) {
  if (net < 0 || kOwnBlock.first_net + net > kOwnBlock.last_net) {
    ADD_FAILURE() << NOLVIK_TEST_NAME << " has no net " << net << " in loopback.def";
  }
  return "127.0." + std::to_string(kOwnBlock.first_net + net) + ".";
}

// Host `host` (1 to 254) in this program's net `net`.
inline std::string Address(int host, int net = 0) {
  if (host < 1 || host > 254) ADD_FAILURE() << "no host " << host << " on a loopback net";
  return Prefix(net) + std::to_string(host);
}

// This program's local UDP port `offset` (0 for its first).
inline uint16_t Port(int offset = 0) {
  if (offset < 0 || kOwnBlock.first_port + offset > kOwnBlock.last_port) {
    ADD_FAILURE() << NOLVIK_TEST_NAME << " has no port " << offset << " in loopback.def";
  }
  return static_cast<uint16_t>(kOwnBlock.first_port + offset);
}
#endif

}  // namespace nvtest
