/* The whole lifecycle of a host program: settings and callbacks, the drive list, Open,
 * preparing the drives, reads, an absolute move watched until it ends, Close.
 * Usage: lifecycle [--tcp] [ADDRESS...]   (default: 127.0.19.2 and 127.0.19.3 over UDP) */
#define _POSIX_C_SOURCE 200809L

#include <nolvik.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* Callbacks run on a library thread: keep them short and share data through atomics. */
static atomic_int connects, closes;
static void on_connect(void) {
  atomic_fetch_add(&connects, 1);
}
static void on_close(void) {
  atomic_fetch_add(&closes, 1);
}

/* Prints the last-error record and frees its two blocks. */
static void print_error(const char* what) {
  NolvikErrorInfo error = {0};
  GetLastErrorInfo(&error);
  fprintf(stderr, "%s failed: error %d, command \"%s\": %s\n", what, error.code, error.command,
          error.description);
  DeleteString(error.command);
  DeleteString(error.description);
}

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* Prepares one drive, reads from it, moves it to `target` and waits (at most 10 s). */
static int run_drive(uint16_t node, int32_t target) {
  char* revision = NULL;
  if (!ReadModelRevision(node, &revision)) print_error("ReadModelRevision");
  printf("node %u: model revision \"%s\"\n", node, revision ? revision : "");
  DeleteString(revision); /* handed out even after a failure */

  if (!WriteAlarmReset(node, 1) || !DriveEnable(node, 1)) {
    print_error("enable");
    return 0;
  }
  /* Motion commands get one attempt: a retry after a lost acknowledgement would run the
   * command twice. An absolute move would land on the same target; a relative one not. */
  SetExecuteRetryTimes(1);
  double velocity = 10.0, acceleration = 100.0;
  int moved = AbsMove(node, target, &velocity, &acceleration, &acceleration);
  SetExecuteRetryTimes(3);
  if (!moved) {
    print_error("AbsMove");
    return 0;
  }
  int moving = 1;
  for (double end = now_s() + 10.0; moving && now_s() < end;) {
    uint32_t status = 0;
    if (!ReadStatusCode(node, &status)) {
      print_error("ReadStatusCode");
      return 0;
    }
    moving = (status & 0x0010) != 0; /* the bit IsMoving tests */
    if (moving) sleep_ms(20);
  }
  int32_t position = 0;
  uint32_t alarms = 0;
  if (!ReadImmediatePosition(node, &position) || !ReadAlarmCode(node, &alarms)) {
    print_error("read after the move");
    return 0;
  }
  printf("node %u: %s at %d, alarm word 0x%04X\n", node, moving ? "still moving" : "stopped",
         position, (unsigned)alarms);
  DriveEnable(node, 0);
  return !moving && position == target;
}

int main(int argc, char** argv) {
  int tcp = argc > 1 && strcmp(argv[1], "--tcp") == 0;
  int first = 1 + tcp;
  const char* fallback[] = {"127.0.19.2", "127.0.19.3"};
  int count = argc > first ? argc - first : 2;
  const char** addresses = argc > first ? (const char**)argv + first : fallback;

  SetExecuteTimeOut(50);   /* ms per attempt; twice that once a reply has begun */
  SetExecuteRetryTimes(3); /* attempts for reads and settings */
  OnConnect(on_connect);   /* TCP connections coming up */
  OnClose(on_close);       /* connections going down */

  for (int i = 0; i < count; ++i) {
    if (!AddAxis(addresses[i])) print_error(addresses[i]); /* node IDs are 1, 2, ... */
  }
  if (!Open(tcp)) {      /* 0 = UDP, nonzero = TCP */
    print_error("Open"); /* names every drive that did not connect */
    Close();
    return 1;
  }
  if (!SetCommParam(0)) print_error("SetCommParam"); /* the reply format the readers expect */

  int failures = 0;
  for (uint16_t node = 1; node <= GetAxesCount(); ++node) {
    failures += !run_drive(node, 4000 * node);
  }
  Close(); /* returns once its close callbacks have run */
  printf("%d of %d drives done; %d connect and %d close callbacks\n", count - failures, count,
         atomic_load(&connects), atomic_load(&closes));
  return failures ? 1 : 0;
}
