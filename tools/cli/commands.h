// The subcommands of the command-line tool; each Add function registers one family.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "session.h"

namespace nvcli {

struct Context {
  GlobalOptions options;
  bool drives_given = false;  // --drive on the command line, not the environment or cli.conf
  // The chosen subcommand; it runs once the options are complete.
  std::function<int()> run;
};

// Opens the drives of the options; reports why not. An empty list is a usage error.
// `needed` is a node (a command to one drive: only its connection must come up, after it
// was checked to exist), kAnyDrive or kEveryDrive (see session.h).
int OpenSession(Session& session, int needed);

// How status --watch and monitor write their records.
enum class RecordFormat { kText, kJson, kCsv };
// --csv on a subcommand; the records' format from it and --json, which exclude each other
// (false after reporting that).
void AddCsvFlag(CLI::App* command, bool* csv, const char* help);
bool ChooseFormat(const Session& session, bool csv, RecordFormat* format);

void AddRawCommands(CLI::App& app, Context& context);  // exec, send, ping, get, set
void AddStatusCommand(CLI::App& app, Context& context);
void AddMonitorCommand(CLI::App& app, Context& context);
void AddShellCommand(CLI::App& app, Context& context);
void AddDemoCommand(CLI::App& app, Context& context);
void AddCodesCommand(CLI::App& app, Context& context);

}  // namespace nvcli
