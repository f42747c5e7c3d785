// One read and one write round trip through the library's exported interface, and opening
// a set of drives.
#pragma once

#include <cstdint>
#include <string>

#include "raw_client.h"

namespace bench {

// The command frames the two round trips put on the wire.
inline constexpr char kReadFrame[] =
    "\x00\x07"
    "AC\r";
inline constexpr char kWriteFrame[] =
    "\x00\x07"
    "AC25.000\r";

bool LibraryRead(uint16_t node);
bool LibraryWrite(uint16_t node);
// Which exports carry the two round trips.
const char* LibraryReadName();
const char* LibraryWriteName();

// Closes and replaces the drive list by drives 1..count.
void ListDrives(int count);
// Open's mode argument.
inline int32_t OpenMode(Mode mode) {
  return mode == Mode::kTcp ? 1 : 0;
}
// ListDrives, then Open; true when every drive came up.
bool OpenDrives(int count, Mode mode);
// "1 drive", "16 drives".
std::string DriveCountText(int count);
void CloseDrives();

}  // namespace bench
