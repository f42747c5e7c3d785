#include "support/spawn_tied.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace nvtest {

pid_t SpawnTied(const std::vector<std::string>& args, ChildStreams streams,
                const std::vector<std::string>& env) {
  if (args.empty()) return -1;
  // Everything the child needs is built before the fork: after it, only exec-safe calls.
  std::vector<std::string> args_text = args;
  std::vector<char*> argv;
  for (auto& a : args_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char** child_env = env.empty() ? environ : envp.data();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the signal was armed.
  if (::getppid() != parent) ::_exit(127);
  if (streams.in >= 0) ::dup2(streams.in, STDIN_FILENO);
  if (streams.out >= 0) ::dup2(streams.out, STDOUT_FILENO);
  if (streams.err >= 0) ::dup2(streams.err, STDERR_FILENO);
  ::execvpe(argv[0], argv.data(), child_env);
  ::_exit(127);
}

}  // namespace nvtest
