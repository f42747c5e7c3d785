// Test environment shared by the test programs.
#pragma once

#include <string>

namespace nvtest {

// Points XDG_CONFIG_HOME at a fresh private directory and changes into it.
void PrepareEnvironment();
// The private directory of this test program.
const std::string& TestDir();

}  // namespace nvtest
