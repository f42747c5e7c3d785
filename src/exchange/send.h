// Sending to a node's drive: the frame is checked, built, recorded as the drive's last
// sent frame and handed to its link. Every refusal is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nolvik {

// Frames `command`, records it as the node's last sent frame and hands it to the kit.
int SendFrame(uint16_t node, std::string_view command);

// Sends raw bytes unframed (Ping and wake-up requests).
int SendRaw(uint16_t node, const uint8_t* data, size_t length);

}  // namespace nolvik
