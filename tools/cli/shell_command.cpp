// shell: an interactive prompt for Vexl commands, with line editing and history (libedit).
#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codes.h"
#include "commands.h"
#include "exit_codes.h"

namespace nvcli {
namespace {

constexpr char kShellHelp[] =
    "Type a Vexl command (AC25, VE, FL20000, SC) to send it to the current drive.\n"
    "  N:CMD    send CMD to drive N once     node N   make drive N the current one\n"
    "  help     this text                    quit     leave (or Ctrl-D)\n"
    "  Tab completes these words and the codes that nolvik codes lists.\n";

// The shell's own words, then every code the tool knows.
std::vector<std::string> CompletionWords() {
  std::vector<std::string> words = {"help", "quit", "exit", "node"};
  for (const KnownCode& c : KnownCodes()) words.push_back(c.code);
  return words;
}

// Tab: shell words by their start, codes whatever the case typed ("ve" -> "VE").
char* NextCompletion(const char* text, int state) {
  // The library calls this with state 0 for a new word and then with other values until it gets
  // null. The static index carries the position between those calls, so each call resumes after
  // the last match.
  static const std::vector<std::string> words = CompletionWords();
  static size_t next = 0;
  if (state == 0) next = 0;
  size_t length = std::strlen(text);
  while (next < words.size()) {
    const std::string& word = words[next++];
    if (word.size() < length) continue;
    // The library frees each match, so it must be a malloc copy and not a pointer into words.
    if (strncasecmp(word.c_str(), text, length) == 0) return strdup(word.c_str());
  }
  return nullptr;
}

// The word's position in the line is ignored, so codes and shell words are offered anywhere.
char** Complete(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // no file names
  return rl_completion_matches(text, NextCompletion);
}

std::string HistoryPath() {
  namespace fs = std::filesystem;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  // Only an absolute XDG_STATE_HOME counts: "/s" gives "/s/nolvik/history". Otherwise the path is
  // built under HOME, and without that either the empty result means the shell runs without a
  // history file.
  if (state && *state == '/') {
    base = state;
  } else if (home && *home) {
    base = fs::path(home) / ".local" / "state";
  } else {
    return {};
  }
  // With the error code a directory that cannot be made disables the history file instead of
  // throwing; one that already exists is no error.
  std::error_code ec;
  fs::create_directories(base / "nolvik", ec);
  return ec ? std::string() : (base / "nolvik" / "history").string();
}

// Strips spaces and tabs only. A carriage return stays in the text, and IsSafeCommand then refuses
// the line.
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
  // At most five digits may precede the colon, enough for any uint16_t node and too few to
  // overflow atoi. "99999:AC" still parses as a node, which CheckNode then refuses.
  if (colon == std::string::npos || colon == 0 || colon > 5) return;
  std::string digits = line.substr(0, colon);
  // A colon after anything but digits is part of the command, so the whole line goes to the
  // current node.
  if (digits.find_first_not_of("0123456789") != std::string::npos) return;
  *node = std::atoi(digits.c_str());
  *command = Trim(line.substr(colon + 1));
}

void ShowReply(Session& session, int node, const std::string& command, bool ok,
               const std::string& reply, const LastError& error) {
  const Style& st = session.out();
  if (session.json()) {
    PrintJson(session.CommandRecord(static_cast<uint16_t>(node), command, ok, reply, error));
    return;
  }
  if (ok) {
    std::printf("%s\n", st.Green(reply).c_str());
    return;
  }
  if (!reply.empty())
    std::printf("%s\n", (reply[0] == '*' ? st.Yellow(reply) : st.Red(reply)).c_str());
  // Pushes the reply out before Report writes to stderr, so the two appear in that order on a
  // terminal.
  std::fflush(stdout);
  session.Report(error, static_cast<uint16_t>(node));
}

int RunShell(const Context& context, int start_node) {
  Session session(context.options);
  if (int code = OpenSession(session, start_node)) return code;
  std::string history = HistoryPath();
  using_history();
  rl_attempted_completion_function = Complete;
  // "2:AC" completes the code after the colon.
  static char breaks[] = " \t:";
  // The library keeps the pointer, not a copy, which is why the array is static.
  rl_basic_word_break_characters = breaks;
  rl_completer_word_break_characters = breaks;
  // Loaded before the first prompt because write_history replaces the file at the end; without
  // this, earlier sessions' lines would be lost.
  if (!history.empty()) read_history(history.c_str());
  int current = start_node;
  // With --json stdout carries the records only; the prompt and the words go to stderr.
  FILE* talk = session.json() ? stderr : stdout;
  rl_outstream = talk;
  if (isatty(STDIN_FILENO))
    std::fprintf(talk, "nolvik shell: %u drive(s); help lists the commands\n", session.count());
  for (;;) {
    std::string prompt = "nolvik[" + std::to_string(current) + "]> ";
    // Returns a malloc buffer, freed below once Trim has copied it, or null at the end of the
    // input.
    char* raw = readline(prompt.c_str());
    if (!raw) break;
    std::string line = Trim(raw);
    std::free(raw);
    if (line.empty()) continue;
    // Stored before it is parsed, so a mistyped line can be recalled and corrected.
    add_history(line.c_str());
    if (line == "quit" || line == "exit") break;
    if (line == "help") {
      std::fprintf(talk, "%s", kShellHelp);
      continue;
    }
    // Tests for a leading "node "; its five characters are skipped to reach the number. Text that
    // is no number becomes 0, which CheckNode refuses, leaving current as it was.
    if (line.rfind("node ", 0) == 0) {
      int node = std::atoi(line.c_str() + 5);
      if (CheckNode(session, node)) current = node;
      continue;
    }
    // A copy, so "2:AC" redirects this one line and the next goes to current again.
    int node = current;
    std::string command;
    SplitTarget(line, &node, &command);
    if (!CheckNode(session, node)) continue;
    // Also catches an empty command, as left by "2:".
    if (!IsSafeCommand(command)) {
      session.ReportTool("not a Vexl command");
      continue;
    }
    std::string reply;
    LastError error;
    bool ok = session.Execute(static_cast<uint16_t>(node), command, &reply, &error);
    ShowReply(session, node, command, ok, reply, error);
    std::fflush(stdout);
  }
  if (!history.empty()) write_history(history.c_str());
  std::fprintf(talk, "\n");
  session.PrintStats(session.json());
  // Failed commands do not change the exit code; they show up at their own line and in the
  // statistics.
  return kExitOk;
}

}  // namespace

void AddShellCommand(CLI::App& app, Context& context) {
  // The parser writes into this int after the function has returned, so the callback shares its
  // ownership.
  auto node = std::make_shared<int>(1);
  auto* shell = app.add_subcommand("shell", "Interactive prompt for Vexl commands");
  shell->add_option("--node", *node, "Drive to start with, from 1 (default 1)");
  // The callback only stores the job in context.run. Context is held by reference and must outlive
  // both lambdas.
  shell->callback(
      [&context, node] { context.run = [&context, node] { return RunShell(context, *node); }; });
}

}  // namespace nvcli
