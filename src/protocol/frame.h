// The command frame on the way out: 0x00 0x07, the command text, 0x0D.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace nolvik {

// The bytes that frame the protocol: kHeaderLead and a second byte begin a frame
// (kFrameHeader) or a Ping reply (kPingHeader); kFrameEnd ends a frame. A Ping reply is
// kPingReplyLength bytes, its header included, and binary throughout.
inline constexpr uint8_t kHeaderLead = 0x00;
inline constexpr uint8_t kFrameHeader = 0x07;
inline constexpr uint8_t kPingHeader = 0x63;
inline constexpr uint8_t kFrameEnd = 0x0D;
inline constexpr size_t kPingReplyLength = 12;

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

// The frame of a command that passed CheckCommand, built where it is sent from: a round trip
// allocates nothing.
struct CommandFrame {
  explicit CommandFrame(std::string_view command);
  ByteView bytes() const { return {data, size}; }
  uint8_t data[kMaxFrame];
  size_t size = 0;
};

}  // namespace nolvik
