#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace nvtest {
namespace {

// `args` with stdout and stderr in `log`.
pid_t SpawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log) {
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const pid_t pid = SpawnTied(args, {-1, out, out}, env);
  ::close(out);
  return pid;
}

}  // namespace

pid_t SpawnProgram(std::vector<std::string> args, const std::string& log) {
  return SpawnLogged(args, {}, log);
}

pid_t SpawnSelf(const std::string& test, const std::vector<std::string>& env,
                const std::string& log) {
  auto given = [&](std::string_view entry) {
    const auto name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : env) {
      if (e.compare(0, name.size(), name) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env_text = env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!given(*e)) env_text.emplace_back(*e);
  }
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  return SpawnLogged({exe, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, env_text,
                     log);
}

int WaitStatus(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done != 0) return -1;  // not our child: never a success
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Reap(pid_t pid, std::chrono::milliseconds limit) {
  const int status = WaitStatus(pid, limit);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nvtest
