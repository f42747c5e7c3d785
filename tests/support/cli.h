// The command-line tool run from a test: through pipes, or on a pseudo-terminal where a
// terminal matters. The test program defines NOLVIK_CLI_PATH.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/fixture.h"
#include "support/test_env.h"

namespace nvtest {

// Simulated drives for the tool, started once for the suite (a suite's SetUpTestSuite calls
// StartDrives). Before each test the port list gives the tool's process local ports of its
// own, and the tool's state (its shell history) goes to this program's directory.
class CliTest : public ::testing::Test {
 protected:
  // The drives at `addresses`, not added to this process's library; the port list names
  // them and `also_seeded` from `first_udp_port` upwards.
  static void StartDrives(const std::vector<std::string>& addresses, uint16_t first_udp_port,
                          DrivesSetup::Hook before_start = {},
                          const std::vector<std::string>& also_seeded = {}) {
    drives_ = std::make_unique<Drives>(addresses, Mode::kUdp,
                                       DrivesSetup().NotAdded().BeforeStart(before_start));
    seeded_ = addresses;
    seeded_.insert(seeded_.end(), also_seeded.begin(), also_seeded.end());
    first_udp_port_ = first_udp_port;
  }
  static void TearDownTestSuite() { drives_.reset(); }
  void SetUp() override {
    SeedPorts(seeded_, first_udp_port_);
    setenv("XDG_STATE_HOME", TestDir().c_str(), 1);
  }
  // A test's cli.conf goes with it.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(CliConfigPath(), ec);
  }
  static std::string CliConfigPath() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/nolvik/cli.conf";
  }
  static void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(CliConfigPath()).parent_path());
    Spit(CliConfigPath(), text);
  }
  static nolvik::sim::Drive& drive(int node) { return (*drives_)[node]; }

 private:
  inline static std::unique_ptr<Drives> drives_;
  inline static std::vector<std::string> seeded_;
  inline static uint16_t first_udp_port_ = 0;
};

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string output;  // stdout, then stderr
};

// The tool with its arguments (a shell word list), with `env` ("NAME=value ...") in front;
// at most 20 s.
inline CliRun RunCli(const std::string& args, const std::string& env = "") {
  CliRun run;
  std::string out = TestDir() + "/cli.out";
  std::string err = TestDir() + "/cli.err";
  std::string command = (env.empty() ? "" : "env " + env + " ") + "timeout 20 " + NOLVIK_CLI_PATH +
                        " " + args + " >'" + out + "' 2>'" + err + "'";
  int status = std::system(command.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  run.output = run.out + run.err;
  return run;
}

// Every line of `text` parsed as one JSON object; a line that is not fails the test.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object()) << "not a JSON object: " << line;
    if (record.is_object()) records.push_back(std::move(record));
  }
  return records;
}

// The tool (or `program`) on a pseudo-terminal: reads what it prints, types into it.
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {},
                    const std::string& program = NOLVIK_CLI_PATH) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::vector<char*> argv;
      std::string path = program;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      setenv("TERM", "xterm", 1);  // `env` may name another
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execvp(path.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && exit_code_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads until the output holds `text` or `limit` passes.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, searched_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[1024];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    searched_ = output_.find(text, searched_) + text.size();
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Waits for the program to end, reading what is left; -1 after `limit`.
  int Finish(std::chrono::milliseconds limit) {
    WaitFor("\x01never\x01", limit / 2);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exit_code_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int exit_code_ = -1;
  std::string output_;
  size_t searched_ = 0;
};

// Bash's completion of `words` after `program` by the function `function` of `script`
// (tools/completion/...): COMPREPLY joined by spaces, and a newline.
inline std::string BashComplete(const std::string& script, const std::string& function,
                                const std::string& program, const std::string& words) {
  std::string out = TestDir() + "/completion.out";
  std::string command = "bash -c 'source " + std::string(NOLVIK_SOURCE_DIR) + "/" + script +
                        " && COMP_WORDS=(" + program + " " + words +
                        ") && COMP_CWORD=$((${#COMP_WORDS[@]}-1)) && " + function +
                        " && echo \"${COMPREPLY[*]}\"' >" + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return Slurp(out);
}

// An interactive zsh, at its prompt "> ", that finds the completion `script` as its
// function `function` and the programs next to `program` on its path; null (after a
// failure) when it did not start.
inline std::unique_ptr<Terminal> ZshCompleting(const std::string& script,
                                               const std::string& function,
                                               const std::string& program) {
  namespace fs = std::filesystem;
  fs::path home = fs::path(TestDir()) / "zsh";
  fs::create_directories(home / "functions");
  fs::copy_file(fs::path(NOLVIK_SOURCE_DIR) / script, home / "functions" / function,
                fs::copy_options::overwrite_existing);
  Spit(home / ".zshrc", "fpath=(" + (home / "functions").string() + " $fpath)\n" + "path=(" +
                            fs::path(program).parent_path().string() +
                            " $path)\nautoload -U compinit; compinit -u -D\nPS1='> '\n");
  auto t = std::make_unique<Terminal>(std::vector<std::string>{"-i"},
                                      std::vector<std::pair<std::string, std::string>>{
                                          {"ZDOTDIR", home.string()}, {"TERM", "dumb"}},
                                      "zsh");
  if (!t->started() || !t->WaitFor("> ", std::chrono::seconds(10))) {
    ADD_FAILURE() << "zsh did not start: " << t->output();
    return nullptr;
  }
  return t;
}

// One Tab completion: the line typed, its Tab included, and text the completion shows.
struct ZshCompletion {
  std::string typed;
  std::string shown;
};

// Types each line into a ZshCompleting shell, clearing the line (Ctrl-U) before each, and
// expects what it shows; then exits the shell. Skips the test where zsh is missing.
inline void ExpectZshCompletions(const std::string& script, const std::string& function,
                                 const std::string& program,
                                 const std::vector<ZshCompletion>& completions) {
  if (std::system("command -v zsh >/dev/null") != 0) GTEST_SKIP() << "no zsh";
  auto zsh = ZshCompleting(script, function, program);
  ASSERT_TRUE(zsh);
  Terminal& t = *zsh;
  for (const auto& c : completions) {
    t.Type("\x15" + c.typed);
    EXPECT_TRUE(t.WaitFor(c.shown, std::chrono::seconds(5))) << c.typed << "\n" << t.output();
  }
  t.Type(
      "\x15"
      "exit\r");
  EXPECT_EQ(t.Finish(std::chrono::seconds(5)), 0) << t.output();
}

}  // namespace nvtest
