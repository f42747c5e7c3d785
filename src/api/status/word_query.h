// Reading a status or alarm word, and asking it for one bit.
#pragma once

#include <cstdint>

namespace nolvik::status {

// Sends `command` and reads the hexadecimal word after `prefix`; 0 in `word` on failure.
int ReadWord(uint16_t node, const char* command, const char* prefix, uint32_t* word);

// 1 when the word was read and holds every bit of `mask`; 0 for a clear bit or a failure.
int WordHasBits(uint16_t node, const char* command, const char* prefix, uint32_t mask);

}  // namespace nolvik::status
