/*
 * Checks a command and builds its frame in a fixed array without allocating.
 */
#include "protocol/frame.h"

#include <cstring>

namespace nolvik {

CommandFault CheckCommand(std::string_view command) {
  if (command.empty()) return CommandFault::kEmpty;
  if (command.size() > kMaxCommandText) return CommandFault::kTooLong;
  // The explicit length 2 keeps the zero byte in the search set; a bare literal would end before
  // it.
  if (command.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
    return CommandFault::kBoundary;
  return CommandFault::kNone;
}

CommandFrame::CommandFrame(std::string_view command) {
  const size_t n = command.size() < kMaxCommandText ? command.size() : kMaxCommandText;
  data[0] = kHeaderLead;
  data[1] = kFrameHeader;
  std::memcpy(data + 2, command.data(), n);
  data[n + 2] = kFrameEnd;
  size = n + 3;
}

}  // namespace nolvik
