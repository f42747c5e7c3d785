// A private directory for a test, for the unit programs, which run without the test
// programs' environment (support/test_env.h).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace nvtest {

// A fresh directory <temp>/<name>-XXXXXX, removed with all it holds when this goes (kept
// when NOLVIK_KEEP_TEST_DIR is set, for a look after a failure). Its own mode is made
// writable first, since tests take the write bit away to see a write fail.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty() || getenv("NOLVIK_KEEP_TEST_DIR") != nullptr) return;
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when the directory could not be made.
  bool made() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nvtest
