// demo: prepares the drives, runs a short move on each with a progress bar and prints a
// summary table. Without --drive the drives are simulated inside the process.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "drive_status.h"
#include "embedded_drives.h"
#include "exit_codes.h"
#include "nolvik.h"

namespace nvcli {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kPoll = std::chrono::milliseconds(40);
// One limit for the whole move, shared by the drives, not a limit for each.
constexpr auto kMoveLimit = std::chrono::seconds(60);

// The handler does nothing but set this flag, which is what a signal handler may do at any moment;
// RunDemo and Follow look at it between their commands.
volatile sig_atomic_t g_stop = 0;
void OnStop(int) {
  g_stop = 1;
}

struct DemoArgs {
  int drives = 3;
  int distance = 20000;
  double velocity = 5;
  double accel = 25;
  bool yes = false;
  std::string base;
};

// Drives differ in distance and direction, so the bars run at their own pace.
int32_t Distance(const DemoArgs& args, uint16_t node) {
  // With the default 20000, node 1 goes 20000, node 2 -40000, node 3 60000 and node 4 -20000. The
  // largest --distance, 10000000, gives at most 30000000 and so fits an int32_t.
  return args.distance * (1 + (node - 1) % 3) * (node % 2 ? 1 : -1);
}

// The progress of one drive; node n has index n - 1. A failed axis is also done, so that polling
// leaves it alone.
struct Axis {
  int32_t start = 0;
  int32_t target = 0;
  int32_t position = 0;
  bool done = false;
  bool failed = false;
};

// Real motors move: ask first, unless --yes.
bool Confirm(const DemoArgs& args, size_t count) {
  if (args.yes) return true;
  // Without a terminal nobody can answer the question, so the demo refuses instead of reading an
  // answer from a pipe.
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "error: the demo moves real motors; pass --yes to run it without a "
                 "terminal\n");
    return false;
  }
  int32_t farthest = 0;
  for (size_t node = 1; node <= count; ++node)
    farthest = std::max(farthest, std::abs(Distance(args, static_cast<uint16_t>(node))));
  std::printf("The demo moves the motors of %zu drive(s) by up to %d steps. Continue? [y/N] ",
              count, farthest);
  std::fflush(stdout);
  char answer[16] = {};
  // End of input counts as no. So does a bare Enter, since the first character is then the
  // newline.
  if (!std::fgets(answer, sizeof answer, stdin)) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

bool Prepare(Session& session) {
  if (!PrepareDrives(session)) {
    session.Report(TakeLastError(), 0);
    return false;
  }
  for (uint16_t node = 1; node <= session.count(); ++node) {
    // The order matters: the alarm is reset before the motor is enabled, and a failed reset skips
    // the enable. The first drive that fails ends the preparation.
    if (!session.Track(node, WriteAlarmReset(node, 1)) ||
        !session.Track(node, DriveEnable(node, 1))) {
      session.Report(TakeLastError(), node);
      return false;
    }
  }
  return true;
}

std::string Bar(double share, const Style& st) {
  // The share must lie between 0 and 1; beyond that one of the two repeat counts would be negative
  // and turn into a huge size_t. A share of 0.25 gives 7.5, rounded to 8 filled cells and 22 dots.
  int filled = static_cast<int>(std::lround(share * kBarWidth));
  std::string bar = std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kBarWidth - filled), '.');
  return "[" + st.Green(bar.substr(0, static_cast<size_t>(filled))) +
         bar.substr(static_cast<size_t>(filled)) + "]";
}

void DrawBars(const Session& session, const std::vector<Axis>& axes, bool redraw) {
  // Moves the cursor up one line per axis to draw over the previous bars. This works as long as
  // nothing else is printed between two drawings.
  if (redraw) std::printf("\x1b[%zuA", axes.size());
  for (size_t i = 0; i < axes.size(); ++i) {
    const Axis& a = axes[i];
    // The subtraction is done in double, so distant positions cannot overflow an int. Taking
    // absolute values makes backward moves fill the bar too: from 0 to -40000, position -10000 is
    // a share of 0.25. A move of no length counts as complete, which avoids dividing by zero.
    double span = std::abs(static_cast<double>(a.target) - a.start);
    double share = span > 0 ? std::fabs(static_cast<double>(a.position) - a.start) / span : 1;
    if (share > 1) share = 1;
    if (a.done) share = 1;
    std::printf("\x1b[2K  drive %zu %-15s %s %3d%%  %9d steps\n", i + 1,
                session.address(static_cast<uint16_t>(i + 1)).c_str(),
                Bar(share, session.out()).c_str(), static_cast<int>(share * 100), a.position);
  }
  std::fflush(stdout);
}

// Polls until every axis stopped; false when interrupted or out of time.
bool Follow(Session& session, std::vector<Axis>& axes) {
  bool terminal = isatty(STDOUT_FILENO);
  // The first drawing puts down the lines that later redraws move back over. When the output is
  // not a terminal no bars are drawn at all.
  if (terminal) DrawBars(session, axes, false);
  auto deadline = std::chrono::steady_clock::now() + kMoveLimit;
  for (;;) {
    bool all_done = true;
    for (uint16_t node = 1; node <= session.count(); ++node) {
      Axis& a = axes[node - 1u];
      if (a.done) continue;
      uint32_t word = 0;
      if (!ReadPosition(session, node, &a.position) || !ReadStatusWord(session, node, &word)) {
        // A drive that cannot be read is given up at once and does not hold back all_done, so the
        // others are followed to their end. Follow may then return true; Summary still marks the
        // drive as failed.
        a.failed = a.done = true;
        continue;
      }
      a.done = !(word & StatusMask("moving"));
      all_done = all_done && a.done;
    }
    if (terminal) DrawBars(session, axes, true);
    // Completion is tested before the stop flag: a Ctrl-C that arrives while the last drive comes
    // to rest still counts as a finished move.
    if (all_done) return true;
    if (g_stop || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// Goes on to the next drive whatever the result, since one silent drive must not keep the others
// from being stopped.
void StopAll(Session& session) {
  for (uint16_t node = 1; node <= session.count(); ++node) session.Track(node, WriteStop(node, 0));
}

enum class Ending { kDone, kInterrupted, kTimeOut };

// The table of the drives' end states; true when every drive reached its target.
bool Summary(Session& session, const std::vector<Axis>& axes, Ending ending) {
  const Style& st = session.out();
  bool all_ok = true;
  std::printf("\n%s\n", st.Bold("Summary").c_str());
  std::printf("%-4s %-15s %10s %10s %7s %7s  %-24s %s\n", "node", "address", "target", "position",
              "temp C", "volt V", "status", "result");
  // A fresh pass over the drives, not the last polled values, so that the table shows where they
  // stand after a stop as well.
  std::vector<DriveReading> readings = StatusReader(session, session.Nodes()).Read();
  for (const DriveReading& r : readings) {
    const Axis& a = axes[r.node - 1u];
    const DriveStatus& s = r.status;
    // The position must equal the target exactly, and a failure during polling counts even if the
    // drive answers again now.
    bool ok = r.ok && !a.failed && s.position == a.target && s.alarm == 0;
    all_ok = all_ok && ok;
    // A move cut short by Ctrl-C was stopped on purpose; it did not fail.
    bool stopped = !ok && ending == Ending::kInterrupted && r.ok && !a.failed && s.alarm == 0;
    char status[32];
    std::snprintf(status, sizeof status, "%-24s",
                  r.ok ? JoinNames(StatusNames(s.status), "-").c_str() : "(no reading)");
    // Colour codes would count towards a printf field width, so the result is printed last and
    // without one.
    std::string result = ok ? st.Green("OK") : stopped ? st.Yellow("stopped") : st.Red("FAILED");
    std::printf("%-4u %-15s %10d %10d %7.1f %7.1f  %s %s\n", r.node,
                session.address(r.node).c_str(), a.target, r.ok ? s.position : a.position,
                s.temperature, s.voltage, status, result.c_str());
  }
  std::printf("%s\n", session.stats().Line().c_str());
  return all_ok;
}

// Runs the demo from start to end: choose simulated or real drives, open and prepare them, start
// the moves, follow them and print the summary. The steps before the first move return directly on
// failure; from then on every path goes through the restoring of the SIGINT handler.
int RunDemo(const Context& context, const DemoArgs& args) {
  GlobalOptions options = context.options;
  if (options.json) {
    Session(options).ReportTool("the demo draws for a person; it has no JSON output");
    return kExitUsage;
  }
  // Declared before the session and therefore destroyed after it: the simulated drives outlive the
  // session that talks to them.
  std::unique_ptr<EmbeddedDrives> embedded;
  if (!context.drives_given) {
    // Real motors move only for drives named on the command line itself.
    embedded = std::make_unique<EmbeddedDrives>();
    std::string error;
    std::string base = args.base;
    const char* variable = std::getenv("NOLVIK_SIM_BASE");
    if (base.empty() && variable) base = variable;
    if (!embedded->Start(args.drives, base, &error)) {
      std::fprintf(stderr, "error: cannot start the simulated drives: %s\n", error.c_str());
      return kExitLocal;
    }
    // Replaces drives that came from the environment or cli.conf; the change is made in the local
    // copy of the options.
    options.drives = embedded->addresses();
    std::printf("Started %d simulated drives on %s .. %s\n", args.drives,
                options.drives.front().c_str(), options.drives.back().c_str());
  } else if (!Confirm(args, options.drives.size())) {
    return kExitUsage;
  }
  Session session(options);
  if (int code = OpenSession(session, kEveryDrive)) return code;
  std::printf("Opened %u drive(s) over %s\n", session.count(), options.tcp ? "TCP" : "UDP");
  if (!Prepare(session)) return kExitCommandFailed;
  std::printf("Prepared: reply format, alarms reset, motors enabled, %s rev/s at %s rev/s^2\n",
              Fixed(args.velocity).c_str(), Fixed(args.accel).c_str());

  std::vector<Axis> axes(session.count());
  // From the first move on, Ctrl-C stops the drives instead of ending the program, and a
  // move that cannot be started stops the drives already moving.
  g_stop = 0;
  struct sigaction action {};
  action.sa_handler = OnStop;
  struct sigaction old {};
  sigaction(SIGINT, &action, &old);
  bool started = true;
  // Stops at the first drive that cannot be started, and also when Ctrl-C arrives between two
  // starts.
  for (uint16_t node = 1; node <= session.count() && started && !g_stop; ++node) {
    Axis& a = axes[node - 1u];
    int32_t distance = Distance(args, node);
    // The start position is read before the move is sent, because the target is computed from it:
    // a start of 1000 and a distance of -40000 give -39000. If the reading fails, no move is sent
    // to this drive.
    started =
        ReadPosition(session, node, &a.start) &&
        session.Track(node, RelMove(node, distance, &args.velocity, &args.accel, &args.accel));
    if (!started) session.Report(TakeLastError(), node);
    a.target = a.start + distance;
    a.position = a.start;
  }
  bool finished = false;
  if (started && !g_stop) {
    std::printf("Moving...\n");
    finished = Follow(session, axes);
  }
  // A move that could not be started also ends up as kTimeOut here, but it gets neither the
  // time-out message nor a summary, since its error was already reported in the loop.
  Ending ending = finished ? Ending::kDone : g_stop ? Ending::kInterrupted : Ending::kTimeOut;
  if (!finished) {
    StopAll(session);
    if (started || g_stop) {
      std::fprintf(stderr, "%s\n",
                   session.err()
                       .Yellow(g_stop ? "interrupted: drives stopped" : "time-out: drives stopped")
                       .c_str());
    }
  }
  // Ctrl-C stays caught until the drives are stopped and the summary is out.
  bool ok = (started || g_stop) && Summary(session, axes, ending) && finished;
  sigaction(SIGINT, &old, nullptr);
  // An interruption has its own exit code, whatever the summary found.
  if (ending == Ending::kInterrupted) return kExitInterrupted;
  return ok ? kExitOk : kExitCommandFailed;
}

}  // namespace

void AddDemoCommand(CLI::App& app, Context& context) {
  // CLI11 writes the parsed values into these fields after this function has returned, so they
  // live in a shared object which the callback and the stored run function keep alive.
  auto args = std::make_shared<DemoArgs>();
  auto* demo = app.add_subcommand(
      "demo",
      "Prepare the drives, move each a little and show a summary; without --drive on the "
      "command line on simulated drives started inside the program");
  demo->add_option("--drives", args->drives, "Number of simulated drives (3)")
      ->check(CLI::Range(1, 32));
  demo->add_option("--distance", args->distance, "Base distance in steps (20000)")
      ->check(CLI::Range(1, 10000000));
  demo->add_option("--velocity", args->velocity, "Velocity in rev/s (5)")
      ->check(CLI::Range(0.01, 100.0));
  demo->add_option("--accel", args->accel, "Acceleration in rev/s^2 (25)")
      ->check(CLI::Range(0.1, 1000.0));
  demo->add_flag("--yes,-y", args->yes, "With --drive: move real motors without asking");
  demo->add_option("--base", args->base,
                   "First loopback address of the simulated drives (NOLVIK_SIM_BASE; default "
                   "the first free of " +
                       DefaultBases() + ")");
  // Parsing merely stores what to run. The context is captured by reference and must outlive the
  // parse.
  demo->callback(
      [&context, args] { context.run = [&context, args] { return RunDemo(context, *args); }; });
}

}  // namespace nvcli
