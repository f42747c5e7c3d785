// monitor: a live view of all drives, redrawn at an interval until q or Ctrl-C; with
// --json or --csv one record per drive and refresh instead of the table.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "drive_status.h"
#include "exit_codes.h"
#include "watch.h"

namespace nvcli {
namespace {

// Moves the cursor to the top left, then erases the screen, so that the next table is drawn over
// the place of the last.
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";

// Prints one whole frame: title, column heads, a row per drive and the statistics. A drive that
// failed keeps its row, with the reason in place of the readings. Without a terminal the frames
// simply follow each other, free of the clearing sequence.
void DrawTable(Session& session, const std::vector<DriveReading>& readings, int interval_ms,
               bool terminal) {
  const Style& st = session.out();
  if (terminal) std::printf("%s", kClearScreen);
  std::printf("%s\n",
              st.Bold("nolvik monitor - " + std::to_string(session.count()) + " drive(s), every " +
                      std::to_string(interval_ms) + " ms; q or Ctrl-C ends")
                  .c_str());
  std::printf("%-4s %-15s %12s %10s %7s  %-28s %s\n", "node", "address", "position", "rev/s",
              "temp C", "status", "alarms");
  for (const DriveReading& r : readings) {
    const char* address = session.address(r.node).c_str();
    if (!r.ok) {
      std::printf("%-4u %-15s %s\n", r.node, address, st.Red(FailureText(r.error)).c_str());
      continue;
    }
    const DriveStatus& s = r.status;
    char status[32];
    // The text is padded before it is coloured, since printf would count the escape bytes as width
    // and shift the alarms column. Names beyond 31 characters are cut by the buffer's size.
    std::snprintf(status, sizeof status, "%-28s", JoinNames(StatusNames(s.status), "-").c_str());
    std::string alarms = JoinNames(AlarmNames(s.alarm), "-");
    // The strings that Yellow, Green and Red return live until this printf ends, so their c_str()
    // pointers stay valid for the call.
    std::printf(
        "%-4u %-15s %12d %10.3f %7.1f  %s %s\n", r.node, address, s.position, s.velocity,
        s.temperature,
        (s.status & StatusMask("moving")) ? st.Yellow(status).c_str() : st.Green(status).c_str(),
        s.alarm ? st.Red(alarms).c_str() : alarms.c_str());
  }
  std::printf("%s\n", st.Dim(session.stats().Line()).c_str());
}

int RunMonitor(const Context& context, int interval_ms, int frames, bool csv) {
  Session session(context.options);
  RecordFormat format = RecordFormat::kText;
  // Checked before OpenSession, so that conflicting options are refused without opening a
  // connection or a capture file.
  if (!ChooseFormat(session, csv, &format)) return kExitUsage;
  if (int code = OpenSession(session, kAnyDrive)) return code;
  StatusReader reader(session, session.Nodes());
  Outcome outcome;
  bool terminal = isatty(STDOUT_FILENO);
  if (format == RecordFormat::kCsv) std::printf("%s\n", StatusCsvHeader().c_str());
  Watch(interval_ms, frames, [&] {
    // Taken once per refresh, so that all records of one refresh carry the same time and can be
    // grouped by it.
    std::string time = Timestamp();
    std::vector<DriveReading> readings = reader.Read();
    for (const DriveReading& r : readings) {
      // The outcome collects the readings of all refreshes, so the exit code speaks for the whole
      // run and not just for the last table.
      outcome.Add(r);
      if (format == RecordFormat::kJson) PrintJson(StatusRecord(session, r, time));
      if (format == RecordFormat::kCsv) std::printf("%s\n", StatusCsv(session, r, time).c_str());
    }
    if (format == RecordFormat::kText) DrawTable(session, readings, interval_ms, terminal);
    return true;
  });
  // The table's last line already holds the statistics.
  if (format != RecordFormat::kText) session.PrintStats(true);
  ReportMissing(session, outcome);
  return outcome.ExitCode();
}

}  // namespace

void AddMonitorCommand(CLI::App& app, Context& context) {
  struct Args {
    int interval = 500;
    int count = 0;
    bool csv = false;
  };
  // Shared with the callbacks, which run after this function has returned; the parser writes the
  // option values into the same object.
  auto args = std::make_shared<Args>();
  auto* monitor = app.add_subcommand(
      "monitor",
      "Live view of all drives until q or Ctrl-C; a drive that does not answer is marked "
      "with the reason");
  monitor->add_option("--interval,-i", args->interval, "Milliseconds between refreshes (500)")
      ->check(CLI::Range(10, 3600000));
  monitor->add_option("--count", args->count, "Stop after this many refreshes")
      ->check(CLI::NonNegativeNumber);
  AddCsvFlag(monitor, &args->csv,
             "Comma-separated values, one row per drive and refresh (not with --json)");
  monitor->callback([&context, args] {
    context.run = [&context, args] {
      return RunMonitor(context, args->interval, args->count, args->csv);
    };
  });
}

}  // namespace nvcli
