// nolvik: the command-line tool for Vexl drives, on the library's public interface.
#include <cstdio>
#include <map>

#include "commands.h"
#include "exit_codes.h"

namespace nvcli {

bool CheckNode(const Session& session, int node) {
  if (node >= 1 && node <= session.count()) return true;
  PrintError(session.err(), "error: drive " + std::to_string(node) + " does not exist (1 to " +
                                std::to_string(session.count()) + ")");
  return false;
}

int OpenSession(Session& session) {
  if (session.options().drives.empty()) {
    PrintError(session.err(), "error: name the drives with --drive ADDR");
    return kExitUsage;
  }
  return session.Open() ? kExitOk : kExitOpenFailed;
}

}  // namespace nvcli

int main(int argc, char** argv) {
  using namespace nvcli;
  Context context;
  CLI::App app{"Control networked stepper and servo drives in the Vexl command language.",
               "nolvik"};
  app.footer(kExitCodeHelp);
  app.require_subcommand(1);
  GlobalOptions& o = context.options;
  app.add_option("--drive,-d", o.drives, "Drive address (repeatable; node 1 is the first)");
  app.add_flag("--tcp", o.tcp, "Connect over TCP (port 7776) instead of UDP (7775)");
  app.add_option("--timeout", o.timeout_ms, "Reply time-out in milliseconds (library default 30)")
      ->check(CLI::Range(0, 600000));
  app.add_option("--retries", o.retries, "Attempts per command, 1 to 10")->check(CLI::Range(1, 10));
  app.add_flag("--json", o.json, "Machine-readable output (exec, status, get, ping)");
  std::map<std::string, ColorMode> colors{
      {"auto", ColorMode::kAuto}, {"always", ColorMode::kAlways}, {"never", ColorMode::kNever}};
  app.add_option("--color", o.color, "Colour: auto (terminals only), always, never")
      ->transform(CLI::CheckedTransformer(colors, CLI::ignore_case));
  AddRawCommands(app, context);
  AddStatusCommand(app, context);
  AddMonitorCommand(app, context);
  AddShellCommand(app, context);
  AddDemoCommand(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  return context.exit_code;
}
