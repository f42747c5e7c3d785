/* A host program on the Nolvik library: connects to the drives named on the command line,
 * moves each one and waits for the move to end. Build it against the installed package
 * (find_package(Nolvik) or pkg-config nolvik) and try it on nolvik-sim. */
#define _POSIX_C_SOURCE 200809L

#include <nolvik.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void print_error(const char* what) {
  NolvikErrorInfo info = {0};
  GetLastErrorInfo(&info);
  fprintf(stderr, "%s failed: %d %s (%s)\n", what, info.code, info.description, info.command);
  DeleteString(info.command);
  DeleteString(info.description);
}

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DRIVE-ADDRESS...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) AddAxis(argv[i]);
  SetExecuteTimeOut(100);
  SetExecuteRetryTimes(3);
  if (!Open(0)) {
    print_error("Open");
    return 1;
  }
  int failures = 0;
  double velocity = 5.0, accel = 25.0;
  for (uint16_t node = 1; node <= (uint16_t)(argc - 1); ++node) {
    char* reply = NULL;
    int ok = ExecuteVexlCommand(node, "VE", &reply);
    printf("drive %u: VE -> %s\n", node, reply ? reply : "");
    DeleteString(reply);
    if (!ok || !DriveEnable(node, 1)) {
      print_error("command");
      ++failures;
      continue;
    }
    /* One attempt for the move: a retry after a lost acknowledgement would move it twice. */
    SetExecuteRetryTimes(1);
    int moved = RelMove(node, 4000, &velocity, &accel, &accel);
    SetExecuteRetryTimes(3);
    if (!moved) {
      print_error("RelMove");
      ++failures;
      continue;
    }
    /* The move takes a moment; poll the status word until it ends (at most 5 s). */
    int moving = 1;
    for (int i = 0; i < 500 && moving; ++i) {
      uint32_t status = 0;
      if (!ReadStatusCode(node, &status)) break;
      moving = (status & 0x0010) != 0;
      if (moving) sleep_ms(10);
    }
    printf("drive %u: move %s\n", node, moving ? "did not end" : "done");
    failures += moving;
  }
  Close();
  return failures ? 1 : 0;
}
