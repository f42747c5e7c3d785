// The command frame on the way out: 0x00 0x07, the command text, 0x0D.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/bytes.h"

namespace nolvik {

inline constexpr size_t kMaxFrame = 1500;
inline constexpr size_t kMaxCommandText = kMaxFrame - 3;

enum class CommandFault {
  kNone,
  kEmpty,
  kTooLong,   // never cut a command: a shortened one could mean something else
  kBoundary,  // holds a carriage return or a zero byte
};

// Whether `command` can go out as one frame. A carriage return would end the command early
// at the drive, a zero byte could start a frame header: either way the rest would reach the
// drive as a command of its own.
CommandFault CheckCommand(std::string_view command);

// The frame of a command that passed CheckCommand.
Bytes CommandFrame(std::string_view command);

}  // namespace nolvik
