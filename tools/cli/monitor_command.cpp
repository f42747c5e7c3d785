// monitor: a live view of all drives, redrawn at an interval until q or Ctrl-C.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "drive_status.h"
#include "exit_codes.h"
#include "watch.h"

namespace nvcli {
namespace {

constexpr char kClearScreen[] = "\x1b[H\x1b[2J";

void DrawFrame(Session& session, int interval_ms, bool terminal) {
  const Style& st = session.out();
  if (terminal) std::printf("%s", kClearScreen);
  std::printf("%s\n",
              st.Bold("nolvik monitor - " + std::to_string(session.count()) + " drive(s), every " +
                      std::to_string(interval_ms) + " ms; q or Ctrl-C ends")
                  .c_str());
  std::printf("%-4s %-15s %12s %10s %7s  %-28s %s\n", "node", "address", "position", "rev/s",
              "temp C", "status", "alarms");
  for (uint16_t node = 1; node <= session.count(); ++node) {
    DriveStatus s;
    if (!ReadDriveStatus(session, node, &s)) {
      LastError e = TakeLastError();
      std::printf("%-4u %-15s %s\n", node, session.address(node).c_str(),
                  st.Red("no reading: " + e.description).c_str());
      continue;
    }
    char status[32];
    std::snprintf(status, sizeof status, "%-28s", JoinNames(StatusNames(s.status), "-").c_str());
    std::string alarms = JoinNames(AlarmNames(s.alarm), "-");
    std::printf("%-4u %-15s %12d %10.3f %7.1f  %s %s\n", node, session.address(node).c_str(),
                s.position, s.velocity, s.temperature,
                (s.status & kStatusMoving) ? st.Yellow(status).c_str() : st.Green(status).c_str(),
                s.alarm ? st.Red(alarms).c_str() : alarms.c_str());
  }
  std::printf("%s\n", st.Dim(session.stats().Line()).c_str());
}

int RunMonitor(const Context& context, int interval_ms, int frames) {
  Session session(context.options);
  if (int code = OpenSession(session)) return code;
  if (!PrepareDrives(session)) {
    session.ReportError(0);
    return kExitCommandFailed;
  }
  bool terminal = isatty(STDOUT_FILENO);
  Watch(session, interval_ms, frames, [&] {
    DrawFrame(session, interval_ms, terminal);
    return true;
  });
  return kExitOk;
}

}  // namespace

void AddMonitorCommand(CLI::App& app, Context& context) {
  struct Args {
    int interval = 500;
    int count = 0;
  };
  auto args = std::make_shared<Args>();
  auto* monitor = app.add_subcommand("monitor", "Live view of all drives until q or Ctrl-C");
  monitor->add_option("--interval,-i", args->interval, "Milliseconds between refreshes (500)")
      ->check(CLI::Range(10, 3600000));
  monitor->add_option("--count", args->count, "Stop after this many refreshes");
  monitor->callback(
      [&context, args] { context.exit_code = RunMonitor(context, args->interval, args->count); });
}

}  // namespace nvcli
