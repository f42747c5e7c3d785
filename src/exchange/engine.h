// The command execution engine: one attempt at a time per exchange lock, a time-out per
// attempt, retries, and the classification of the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/reply.h"

namespace nolvik {

// One framed attempt: sends `command`, waits for a reply frame holding `expected`.
int ExecuteCommand(uint16_t node, std::string_view command, std::string_view expected,
                   std::string& reply);
// One raw attempt; `receipt` gets the receipt the attempt judged.
int ExecuteRaw(uint16_t node, const RawRequest& request, Bytes& receipt);
// Framed attempts up to the retry count, with pauses of 1, 2, ... ms between them.
int ExecuteWithRetry(uint16_t node, std::string_view command, std::string_view expected,
                     std::string& reply);

}  // namespace nolvik
