// Entry point of every test program: a private configuration directory first, so that
// no test reads or writes the user's real configuration or another program's ports.
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  nvtest::PrepareEnvironment();
  int result = RUN_ALL_TESTS();
  nvtest::CleanUpEnvironment();
  return result;
}
