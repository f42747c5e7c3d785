/*
 * Reduces the library's exports to the few calls the scenarios time: a read, a write, and opening
 * or closing a set of drives. NOLVIK_BENCH_TYPED selects the typed acceleration exports; otherwise
 * the same two operations go out as command text. The drive list is global to the library, so each
 * scenario replaces it rather than adding to it.
 */
#include "library_ops.h"

#include "environment.h"
#include "nolvik.h"

namespace bench {

#ifdef NOLVIK_BENCH_TYPED
bool LibraryRead(uint16_t node) {
  double value = 0;
  return ReadAccelerationRate(node, &value) == 1;
}
bool LibraryWrite(uint16_t node) {
  return WriteAccelerationRate(node, 25.0) == 1;
}
const char* LibraryReadName() {
  return "ReadAccelerationRate";
}
const char* LibraryWriteName() {
  return "WriteAccelerationRate";
}
#else
namespace {
bool Execute(uint16_t node, const char* command) {
  char* reply = nullptr;
  int32_t ok = ExecuteVexlCommand(node, command, &reply);
  // The reply is handed back after a failed command too, and this call is part of the measured
  // round trip.
  DeleteString(reply);
  return ok == 1;
}
}  // namespace
bool LibraryRead(uint16_t node) {
  return Execute(node, "AC");
}
bool LibraryWrite(uint16_t node) {
  return Execute(node, "AC25.000");
}
const char* LibraryReadName() {
  return "ExecuteVexlCommand(\"AC\")";
}
const char* LibraryWriteName() {
  return "ExecuteVexlCommand(\"AC25.000\")";
}
#endif

// Closes before it changes the list, and adds the drives in node order, so that node 1 stands for
// DriveAddress(1).
void ListDrives(int count) {
  Close();
  ClearAllAxes();
  for (int node = 1; node <= count; ++node) AddAxis(DriveAddress(node).c_str());
}

// On failure the list stays as it is; callers clear it with CloseDrives.
bool OpenDrives(int count, Mode mode) {
  ListDrives(count);
  return Open(OpenMode(mode)) == 1;
}

std::string DriveCountText(int count) {
  return std::to_string(count) + (count == 1 ? " drive" : " drives");
}

void CloseDrives() {
  Close();
  ClearAllAxes();
}

}  // namespace bench
