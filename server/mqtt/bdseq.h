// The birth/death sequence number, kept in the store directory so that a restart of the
// program goes on with one more than the last connection's.
#pragma once

#include <cstdint>
#include <string>

namespace nolvikd::mqtt {

// Reads the last bdSeq from dir/bdseq (none yet: the first connection gets 0), writes the
// next one durably and returns it; 0..255, wrapping. On a write failure error says why
// and the value is still returned (the counter then restarts next time).
uint8_t NextBdSeq(const std::string& dir, std::string& error);

}  // namespace nolvikd::mqtt
