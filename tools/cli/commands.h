// The subcommands of the command-line tool; each Add function registers one family.
#pragma once

#include <CLI/CLI.hpp>

#include "session.h"

namespace nvcli {

struct Context {
  GlobalOptions options;
  int exit_code = 0;
};

// The drive a single-drive command addresses: 1 to the number of --drive options.
bool CheckNode(const Session& session, int node);
// Opens the drives of the options; prints why not. An empty list is a usage error.
int OpenSession(Session& session);

void AddRawCommands(CLI::App& app, Context& context);  // exec, send, ping, get, set
void AddStatusCommand(CLI::App& app, Context& context);
void AddMonitorCommand(CLI::App& app, Context& context);
void AddShellCommand(CLI::App& app, Context& context);
void AddDemoCommand(CLI::App& app, Context& context);

}  // namespace nvcli
