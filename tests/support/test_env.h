// Test environment shared by the test programs.
#pragma once

#include <string>

namespace nvtest {

// Points XDG_CONFIG_HOME at a fresh private directory and changes into it.
void PrepareEnvironment();
// Removes the private directory (kept when NOLVIK_KEEP_TEST_DIR is set, for a look after a
// failure).
void CleanUpEnvironment();
// The private directory of this test program.
const std::string& TestDir();

}  // namespace nvtest
