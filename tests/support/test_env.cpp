/*
 * Gives the process one private directory, held in g_dir: empty until PrepareEnvironment has run,
 * and read by TestDir and the clean-up.
 */
#include "support/test_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace nvtest {
namespace {
std::string g_dir;
}

void PrepareEnvironment() {
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  std::string pattern = std::filesystem::temp_directory_path() / "nolvik-test-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  g_dir = pattern;
  setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
  if (chdir(g_dir.c_str()) != 0) std::perror("chdir");
}

void CleanUpEnvironment() {
  if (g_dir.empty() || std::getenv("NOLVIK_KEEP_TEST_DIR")) return;
  // Steps out of the directory before removing it.
  if (chdir("/") != 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

const std::string& TestDir() {
  return g_dir;
}

}  // namespace nvtest
