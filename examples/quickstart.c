/* Quick start: one drive over UDP, one write, one read. Usage: quickstart [ADDRESS] */
#include <nolvik.h>
#include <stdio.h>

int main(int argc, char** argv) {
  const char* address = argc > 1 ? argv[1] : "127.0.19.2";
  AddAxis(address); /* node 1: the first address added */
  double acceleration = 0;
  int ok = Open(0) /* 0 = UDP */ && WriteAccelerationRate(1, 25.0) &&
           ReadAccelerationRate(1, &acceleration);
  if (ok) {
    printf("%s: AC = %.3f\n", address, acceleration);
  } else {
    NolvikErrorInfo error = {0};
    GetLastErrorInfo(&error);
    fprintf(stderr, "error %d: %s\n", error.code, error.description);
    DeleteString(error.command);
    DeleteString(error.description);
  }
  Close();
  return ok ? 0 : 1;
}
