// The command frame on the way out: 0x00 0x07, the command text, 0x0D.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nolvik {

inline constexpr size_t kMaxFrame = 1500;
inline constexpr size_t kMaxCommandText = kMaxFrame - 3;

// Frames `command`, records it as the node's last sent frame and hands it to the kit.
int SendFrame(uint16_t node, std::string_view command);

// Sends raw bytes unframed (Ping and wake-up requests).
int SendRaw(uint16_t node, const uint8_t* data, size_t length);

}  // namespace nolvik
