#include "protocol/frame.h"

namespace nolvik {

CommandFault CheckCommand(std::string_view command) {
  if (command.empty()) return CommandFault::kEmpty;
  if (command.size() > kMaxCommandText) return CommandFault::kTooLong;
  if (command.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
    return CommandFault::kBoundary;
  return CommandFault::kNone;
}

Bytes CommandFrame(std::string_view command) {
  Bytes frame;
  frame.reserve(command.size() + 3);
  frame.push_back(kHeaderLead);
  frame.push_back(kFrameHeader);
  frame.insert(frame.end(), command.begin(), command.end());
  frame.push_back(kFrameEnd);
  return frame;
}

}  // namespace nolvik
