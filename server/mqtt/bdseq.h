// The birth/death sequence number, kept in the store directory so that a restart of the
// program goes on with one more than the last connection's.
#pragma once

#include <cstdint>
#include <string>

namespace nolvikd::mqtt {

// The bdSeq of the next connection: one more than the last kept in dir/bdseq (none yet: 0),
// 0..255, wrapping.
uint8_t NextBdSeq(const std::string& dir);
// Keeps value as the last used, durably, once the broker accepted the connection that
// carries it; false with error set when it cannot be written.
bool KeepBdSeq(const std::string& dir, uint8_t value, std::string& error);

}  // namespace nolvikd::mqtt
