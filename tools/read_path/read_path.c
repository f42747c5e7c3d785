/* One ReadAccelerationRate under callgrind, the instrumentation on for that read alone
 * (every thread of the process), after a few reads that warm the path up.
 * Usage: nolvik-read-path ADDRESS udp|tcp */
#include <nolvik.h>
#include <stdio.h>
#include <string.h>
#include <valgrind/callgrind.h>

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[2], "udp") != 0 && strcmp(argv[2], "tcp") != 0)) {
    fprintf(stderr, "usage: nolvik-read-path ADDRESS udp|tcp\n");
    return 2;
  }
  AddAxis(argv[1]);
  if (!Open(strcmp(argv[2], "tcp") == 0 ? 1 : 0)) {
    fprintf(stderr, "Open failed\n");
    return 1;
  }
  double value = 0;
  int ok = 1;
  for (int i = 0; i < 20 && ok; ++i) ok = ReadAccelerationRate(1, &value);
  if (ok) {
    CALLGRIND_START_INSTRUMENTATION;
    ok = ReadAccelerationRate(1, &value);
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  Close();
  if (!ok) fprintf(stderr, "the read failed\n");
  return ok ? 0 : 1;
}
