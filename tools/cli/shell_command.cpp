// shell: an interactive prompt for Vexl commands, with line editing and history (libedit).
#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands.h"
#include "exit_codes.h"

namespace nvcli {
namespace {

constexpr char kShellHelp[] =
    "Type a Vexl command (AC25, VE, FL20000, SC) to send it to the current drive.\n"
    "  N:CMD    send CMD to drive N once     node N   make drive N the current one\n"
    "  help     this text                    quit     leave (or Ctrl-D)\n";

std::string HistoryPath() {
  namespace fs = std::filesystem;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (state && *state == '/') {
    base = state;
  } else if (home && *home) {
    base = fs::path(home) / ".local" / "state";
  } else {
    return {};
  }
  std::error_code ec;
  fs::create_directories(base / "nolvik", ec);
  return ec ? std::string() : (base / "nolvik" / "history").string();
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// "2:AC" -> node 2 and "AC"; anything else goes to the current node.
void SplitTarget(const std::string& line, int* node, std::string* command) {
  size_t colon = line.find(':');
  *command = line;
  if (colon == std::string::npos || colon == 0 || colon > 5) return;
  std::string digits = line.substr(0, colon);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return;
  *node = std::atoi(digits.c_str());
  *command = Trim(line.substr(colon + 1));
}

void ShowReply(Session& session, int node, bool ok, const std::string& reply) {
  const Style& st = session.out();
  if (ok) {
    std::printf("%s\n", st.Green(reply).c_str());
    return;
  }
  if (!reply.empty())
    std::printf("%s\n", (reply[0] == '*' ? st.Yellow(reply) : st.Red(reply)).c_str());
  session.ReportError(node);
}

int RunShell(const Context& context, int start_node) {
  Session session(context.options);
  if (int code = OpenSession(session)) return code;
  if (!CheckNode(session, start_node)) return kExitUsage;
  std::string history = HistoryPath();
  using_history();
  if (!history.empty()) read_history(history.c_str());
  int current = start_node;
  if (isatty(STDIN_FILENO))
    std::printf("nolvik shell: %u drive(s); help lists the commands\n", session.count());
  for (;;) {
    std::string prompt = "nolvik[" + std::to_string(current) + "]> ";
    char* raw = readline(prompt.c_str());
    if (!raw) break;
    std::string line = Trim(raw);
    std::free(raw);
    if (line.empty()) continue;
    add_history(line.c_str());
    if (line == "quit" || line == "exit") break;
    if (line == "help") {
      std::printf("%s", kShellHelp);
      continue;
    }
    if (line.rfind("node ", 0) == 0) {
      int node = std::atoi(line.c_str() + 5);
      if (CheckNode(session, node)) current = node;
      continue;
    }
    int node = current;
    std::string command;
    SplitTarget(line, &node, &command);
    if (!CheckNode(session, node)) continue;
    if (!IsSafeCommand(command)) {
      PrintError(session.err(), "error: not a Vexl command");
      continue;
    }
    std::string reply;
    bool ok = session.Execute(static_cast<uint16_t>(node), command, &reply);
    ShowReply(session, node, ok, reply);
    std::fflush(stdout);
  }
  if (!history.empty()) write_history(history.c_str());
  std::printf("\n%s\n", session.stats().Line().c_str());
  return kExitOk;
}

}  // namespace

void AddShellCommand(CLI::App& app, Context& context) {
  auto node = std::make_shared<int>(1);
  auto* shell = app.add_subcommand("shell", "Interactive prompt for Vexl commands");
  shell->add_option("--node", *node, "Drive to start with, from 1 (default 1)");
  shell->callback([&context, node] { context.exit_code = RunShell(context, *node); });
}

}  // namespace nvcli
