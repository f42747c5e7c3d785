// status [--watch MS]: decoded status and alarm bits and the readings of one drive or all.
#include <cstdio>
#include <string>

#include "commands.h"
#include "drive_status.h"
#include "exit_codes.h"
#include "watch.h"

namespace nvcli {
namespace {

void PrintStatus(const Session& session, const DriveReading& r) {
  const Style& st = session.out();
  std::printf("%s\n",
              st.Bold("drive " + std::to_string(r.node) + "  " + session.address(r.node)).c_str());
  // A failed reading shows just its reason; the values in r.status are not printed.
  if (!r.ok) {
    std::printf("  %s\n", st.Red(FailureText(r.error)).c_str());
    return;
  }
  const DriveStatus& s = r.status;
  std::string alarms = JoinNames(AlarmNames(s.alarm), "none");
  // The temporary strings behind c_str() live until printf returns, so they can be built inside
  // the call.
  std::printf("  status      0x%04X  %s\n", s.status,
              st.Green(JoinNames(StatusNames(s.status), "-")).c_str());
  std::printf("  alarms      0x%04X  %s\n", s.alarm,
              s.alarm ? st.Red(alarms).c_str() : alarms.c_str());
  std::printf("  position    %d steps   encoder %d counts   velocity %.3f rev/s\n", s.position,
              s.encoder, s.velocity);
  std::printf("  temperature %.1f C   voltage %.1f V   current %.2f A\n", s.temperature, s.voltage,
              s.current);
}

int RunStatus(const Context& context, int only, int watch_ms, int frames, bool csv) {
  Session session(context.options);
  RecordFormat format = RecordFormat::kText;
  // The format is settled before any drive is opened, so a usage error costs no connection.
  if (!ChooseFormat(session, csv, &format)) return kExitUsage;
  if (format == RecordFormat::kCsv && watch_ms <= 0) {
    session.ReportTool("--csv needs --watch");
    return kExitUsage;
  }
  // A chosen drive that did not connect is marked as every other one is.
  if (only && !CheckNode(session, only)) return kExitUsage;
  if (int code = OpenSession(session, kAnyDrive)) return code;
  // With only at 0 this lists every drive. CheckNode has bounded any other value, so the cast
  // loses nothing.
  std::vector<uint16_t> nodes = session.Nodes(static_cast<uint16_t>(only));
  StatusReader reader(session, nodes);
  // Lives outside the pass, so the exit code draws on the readings of all passes and not just the
  // last.
  Outcome outcome;
  auto pass = [&] {
    // Taken once, so all records of a pass carry the same time and can be grouped by it.
    std::string time = Timestamp();
    for (const DriveReading& r : reader.Read()) {
      outcome.Add(r);
      if (format == RecordFormat::kJson) {
        PrintJson(StatusRecord(session, r, time));
      } else if (format == RecordFormat::kCsv) {
        std::printf("%s\n", StatusCsv(session, r, time).c_str());
      } else {
        PrintStatus(session, r);
      }
    }
    std::fflush(stdout);
    // Tells Watch to go on; a drive that fails does not end the loop.
    return true;
  };
  // A single pass ignores frames and prints no statistics line.
  if (watch_ms <= 0) {
    pass();
  } else {
    // Printed once, ahead of the loop, so the rows of all passes share one header.
    if (format == RecordFormat::kCsv) std::printf("%s\n", StatusCsvHeader().c_str());
    // With 500 ms and 3 frames there are three passes and two waits, as Watch leaves right after
    // the last one. Frames 0 sets no limit.
    Watch(watch_ms, frames, pass);
    session.PrintStats(format != RecordFormat::kText);
  }
  ReportMissing(session, outcome);
  return outcome.ExitCode();
}

}  // namespace

void AddStatusCommand(CLI::App& app, Context& context) {
  struct Args {
    int node = 0;
    int watch = 0;
    int count = 0;
    bool csv = false;
  };
  // The options write into these fields during parsing, after this function has returned. Both
  // lambdas hold the pointer, which keeps the fields alive until the command has run.
  auto args = std::make_shared<Args>();
  auto* status = app.add_subcommand("status",
                                    "Decoded status and alarms, position, velocity, "
                                    "temperature and voltage of the drives; a drive that does "
                                    "not answer is marked with the reason");
  status->add_option("--node", args->node, "Only this drive (default all)");
  // The range is checked only when the option is given, so the default of 0 stays valid and means
  // a single pass.
  status->add_option("--watch", args->watch, "Repeat every MS milliseconds until q or Ctrl-C")
      ->check(CLI::Range(10, 3600000));
  status->add_option("--count", args->count, "With --watch: stop after this many passes")
      ->check(CLI::NonNegativeNumber);
  AddCsvFlag(status, &args->csv,
             "With --watch: comma-separated values, one row per drive and pass (not with --json)");
  status->callback([&context, args] {
    context.run = [&context, args] {
      return RunStatus(context, args->node, args->watch, args->count, args->csv);
    };
  });
}

}  // namespace nvcli
