// nolvik: the command-line tool for Vexl drives, on the library's public interface.
#include <cstdio>
#include <map>

#include "codes.h"
#include "commands.h"
#include "drive_options.h"
#include "exit_codes.h"
#include "nolvik.h"

#ifndef NOLVIK_VERSION
// Used when the build defines no version. It must be a string literal, because --version joins it
// with the adjacent literal.
#define NOLVIK_VERSION "unknown"
#endif

namespace nvcli {

constexpr char kEnvironmentHelp[] =
    "\nDrives:\n"
    "  The drives are the --drive options (node 1 is the first); without any, the\n"
    "  comma-separated addresses of NOLVIK_DRIVES; without it, the drive lines of cli.conf.\n"
    "  An address is an IPv4 address or a host name that resolves to one.\n"
    "\nEnvironment:\n"
    "  NOLVIK_DRIVES    drive addresses, comma-separated (127.0.0.2,127.0.0.3)\n"
    "  NOLVIK_SIM_BASE  first loopback address of the demo's simulated drives\n"
    "  NO_COLOR         set and not empty: no colour\n"
    "  XDG_CONFIG_HOME  holds nolvik/cli.conf and the library's store (default ~/.config)\n"
    "  XDG_STATE_HOME   holds nolvik/history, the shell's history (default ~/.local/state)\n"
    "\nFiles:\n"
    "  ${XDG_CONFIG_HOME:-$HOME/.config}/nolvik/cli.conf\n"
    "    defaults, one \"key = value\" per line; # starts a comment, also after a value;\n"
    "    keys, udp and tcp in any case:\n"
    "      drive = ADDRESS   a drive (repeatable, in node order), when neither --drive nor\n"
    "                        NOLVIK_DRIVES names any (the demo takes --drive only)\n"
    "      mode = udp|tcp    the transport, unless --udp or --tcp is given\n"
    "      timeout = MS      the reply time-out, unless --timeout is given\n"
    "    Its mode and time-out apply wherever the drives come from. Every subcommand but\n"
    "    codes reads it, and refuses a bad line with the file's name and the line number.\n"
    "  The library keeps its own store (the local port list) apart from this file.\n"
    "\n";

// Returns kExitOk, which is 0, only when the session is ready, so callers can write "if (int code
// = OpenSession(...)) return code;". The steps run from cheap to costly: the arguments are checked
// before a capture starts, and the capture starts before the connections open. Each failing step
// has its own exit code.
int OpenSession(Session& session, int needed) {
  if (session.options().drives.empty()) {
    session.ReportTool("name the drives with --drive ADDRESS, " + std::string(kDrivesVariable) +
                       " or cli.conf");
    return kExitUsage;
  }
  // A positive number names the one drive the caller needs; other values skip the check of the
  // node.
  if (needed > 0 && !CheckNode(session, needed)) return kExitUsage;
  if (!session.StartTrace()) return kExitLocal;
  return session.Open(needed) ? kExitOk : kExitOpenFailed;
}

void AddCsvFlag(CLI::App* command, bool* csv, const char* help) {
  command->add_flag("--csv", *csv, help);
}

// On a conflict the error is already reported and *format keeps its old value, so the caller only
// has to return kExitUsage.
bool ChooseFormat(const Session& session, bool csv, RecordFormat* format) {
  if (csv && session.json()) {
    session.ReportTool("--csv and --json exclude each other: choose one");
    return false;
  }
  *format = csv ? RecordFormat::kCsv : session.json() ? RecordFormat::kJson : RecordFormat::kText;
  return true;
}

// --json anywhere before "--": a failed parse may have stopped before reaching it.
bool AskedForJson(int argc, char** argv) {
  // Words after "--" are plain arguments, not options: "exec -- --json" gives false, "exec VE
  // --json" gives true. Index 0 is the program's name.
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

// "exec, send, ping, ...", in the order of the help.
std::string SubcommandNames(CLI::App& app) {
  std::string names;
  // The empty filter makes CLI11 return every registered subcommand; the call without an argument,
  // as main uses it, returns only those found on the command line.
  for (const CLI::App* command : app.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + command->get_name();
  return names;
}

// A refused command line: the error in the form the output takes, exit code 2.
int UsageError(const GlobalOptions& options, const std::string& message) {
  // This session is never opened; it exists only because ReportTool knows whether the options ask
  // for JSON or text.
  Session(options).ReportTool(message);
  return kExitUsage;
}

// Shows the pattern of the subcommands: the parser's callback does no work itself but stores it in
// context.run, which main calls later. The flag lives in a shared_ptr because both lambdas outlive
// this function, while context is held by reference and must outlive them.
void AddCodesCommand(CLI::App& app, Context& context) {
  auto parameters = std::make_shared<bool>(false);
  auto* codes = app.add_subcommand("codes", "List the Vexl codes the tool knows (no drive needed)");
  codes->add_flag("--parameters", *parameters, "Only parameter codes (for get and set)");
  codes->callback([&context, parameters] {
    context.run = [&context, parameters] {
      for (const KnownCode& c : KnownCodes()) {
        if (*parameters && !c.parameter) continue;
        const char* kind = c.parameter ? "parameter" : "command";
        if (context.options.json) {
          PrintJson({{"code", c.code}, {"kind", kind}, {"name", c.name}});
        } else {
          std::printf("%-4s %-10s %s\n", c.code.c_str(), kind, c.name.c_str());
        }
      }
      return kExitOk;
    };
  });
}

}  // namespace nvcli

// Control passes through three stages. The options and subcommands are registered, then parse
// fills GlobalOptions and lets the chosen subcommand store its work in context.run, and last
// CompleteOptions fills in what the command line left open before that work runs. An empty
// context.run after a successful parse therefore means that no subcommand was given. The value
// that run returns becomes the exit code.
int main(int argc, char** argv) {
  using namespace nvcli;
  Context context;
  CLI::App app{"Control networked stepper and servo drives in the Vexl command language.",
               "nolvik"};
  app.footer(std::string(kEnvironmentHelp) + kExitCodeHelp);
  // Zero subcommands must pass the parser, so that a bare "nolvik" can print the help and options
  // alone can get their own message below.
  app.require_subcommand(0, 1);
  // Global options may follow the subcommand too: nolvik get VE -d 127.0.0.2.
  app.fallthrough();
  // The one help shows every subcommand with its options (the manual page is made from it).
  app.set_help_flag();
  app.set_help_all_flag("--help,-h", "Print this help: every subcommand with its options");
  // The tool's own version, then that of the library the loader found for it.
  app.set_version_flag(
      "--version", std::string("nolvik ") + NOLVIK_VERSION + "\nlibnolvik " + NolvikGetVersion(),
      "Print the version and exit");
  GlobalOptions& o = context.options;
  // One address per --drive: a word after it is the subcommand, never a second address.
  app.add_option("--drive,-d", o.drives,
                 "Drive address or host name (repeatable; node 1 is the first)")
      ->allow_extra_args(false);
  auto* tcp = app.add_flag("--tcp", o.tcp, "Connect over TCP (port 7776)");
  // The variable only gives the flag a place to store its value; what counts later is
  // app.count("--udp"), which tells a chosen UDP from the default.
  bool udp = false;
  app.add_flag("--udp", udp, "Connect over UDP (port 7775; the default)")->excludes(tcp);
  app.add_option("--timeout", o.timeout_ms, "Reply time-out in milliseconds (library default 30)")
      ->check(CLI::Range(0, 600000));
  app.add_option("--retries", o.retries, "Attempts per command, 1 to 10")->check(CLI::Range(1, 10));
  app.add_flag("--json", o.json,
               "Only JSON on stdout: one object per line for every result and every error "
               "(all subcommands but demo)");
  // The transformer turns the word into the enum value, in any case of letters, so "Always"
  // becomes ColorMode::kAlways and an unknown word fails the parse.
  std::map<std::string, ColorMode> colors{
      {"auto", ColorMode::kAuto}, {"always", ColorMode::kAlways}, {"never", ColorMode::kNever}};
  app.add_option("--color", o.color, "Colour: auto (terminals only), always, never")
      ->transform(CLI::CheckedTransformer(colors, CLI::ignore_case))
      ->option_text("auto|always|never");
  app.add_option("--trace", o.trace,
                 "Capture the traffic into this pcapng file for Wireshark (%p: the process ID)")
      ->option_text("FILE");
  // The order of these calls is the order of the subcommands in the help and in the list that
  // SubcommandNames builds for error messages.
  AddRawCommands(app, context);
  AddStatusCommand(app, context);
  AddMonitorCommand(app, context);
  AddShellCommand(app, context);
  AddDemoCommand(app, context);
  AddCodesCommand(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports help and version requests as exceptions too, with exit code 0; app.exit prints
    // their text and returns that 0.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    o.json = AskedForJson(argc, argv);
    // A word left over before any subcommand is most likely a mistyped one.
    bool no_subcommand = dynamic_cast<const CLI::ExtrasError*>(&e) && app.get_subcommands().empty();
    // "nolvik pnig" leaves a word over with no subcommand found, so the message lists the names;
    // an unknown option after "ping" points to --help instead.
    std::string hint = no_subcommand ? "; the subcommands are " + SubcommandNames(app)
                                     : "; nolvik --help shows every option";
    return UsageError(o, e.what() + hint);
  }
  // A bare call is taken as a request for help, so the text goes to stdout and the exit code is 0.
  if (!context.run && argc == 1) {
    std::printf("%s", app.help("", CLI::AppFormatMode::All).c_str());
    return kExitOk;
  }
  if (!context.run) {
    // Options without a subcommand are a mistake, not a request for help.
    std::fprintf(stderr, "%s", app.help("", CLI::AppFormatMode::All).c_str());
    std::fflush(stderr);
    return UsageError(o, "no subcommand given; the subcommands are " + SubcommandNames(app));
  }
  // These flags record whether an option was given, not its value: a --timeout equal to the
  // default could not be told from a missing one otherwise. Either --tcp or --udp settles the
  // transport, hence the sum.
  GivenOptions given{app.count("--drive") > 0, app.count("--tcp") + app.count("--udp") > 0,
                     app.count("--timeout") > 0};
  context.drives_given = given.drives;
  std::string error;
  // The order matters: for codes the || stops before CompleteOptions, so a bad cli.conf cannot
  // keep the list of codes from printing. All other subcommands need the options completed first.
  if (app.got_subcommand("codes") || CompleteOptions(o, given, &error)) return context.run();
  return UsageError(o, error);
}
