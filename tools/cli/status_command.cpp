// status [--watch MS]: decoded status and alarm bits and the readings of one drive or all.
#include <cstdio>
#include <string>

#include "commands.h"
#include "drive_status.h"
#include "exit_codes.h"
#include "watch.h"

namespace nvcli {
namespace {

void PrintStatus(const Session& session, uint16_t node, const DriveStatus& s) {
  const Style& st = session.out();
  std::string alarms = JoinNames(AlarmNames(s.alarm), "none");
  std::printf("%s\n",
              st.Bold("drive " + std::to_string(node) + "  " + session.address(node)).c_str());
  std::printf("  status      0x%04X  %s\n", s.status,
              st.Green(JoinNames(StatusNames(s.status), "-")).c_str());
  std::printf("  alarms      0x%04X  %s\n", s.alarm,
              s.alarm ? st.Red(alarms).c_str() : alarms.c_str());
  std::printf("  position    %d steps   encoder %d counts   velocity %.3f rev/s\n", s.position,
              s.encoder, s.velocity);
  std::printf("  temperature %.1f C   voltage %.1f V   current %.2f A\n", s.temperature, s.voltage,
              s.current);
}

// One pass over the drives; false when a reading failed.
bool ShowAll(Session& session, int only, bool json) {
  bool ok = true;
  std::string rows;
  for (uint16_t node = 1; node <= session.count(); ++node) {
    if (only && node != only) continue;
    DriveStatus s;
    if (!ReadDriveStatus(session, node, &s)) {
      ok = false;
      if (!json) session.ReportError(node);
      if (json) {
        rows += std::string(rows.empty() ? "" : ",") + "{\"node\":" + std::to_string(node) +
                ",\"address\":" + JsonString(session.address(node)) +
                ",\"error\":" + ErrorJson(TakeLastError()) + "}";
      }
      continue;
    }
    if (json) {
      rows += std::string(rows.empty() ? "" : ",") + StatusJson(node, session.address(node), s);
      continue;
    }
    PrintStatus(session, node, s);
  }
  if (json) std::printf("{\"drives\":[%s]}\n", rows.c_str());
  return ok;
}

int RunStatus(const Context& context, int only, int watch_ms, int frames) {
  Session session(context.options);
  if (int code = OpenSession(session)) return code;
  if (only && !CheckNode(session, only)) return kExitUsage;
  if (!PrepareDrives(session)) {
    session.ReportError(0);
    return kExitCommandFailed;
  }
  if (watch_ms <= 0)
    return ShowAll(session, only, context.options.json) ? kExitOk : kExitCommandFailed;
  bool all_ok = true;
  Watch(session, watch_ms, frames, [&] {
    all_ok = ShowAll(session, only, context.options.json) && all_ok;
    return true;
  });
  return all_ok ? kExitOk : kExitCommandFailed;
}

}  // namespace

void AddStatusCommand(CLI::App& app, Context& context) {
  struct Args {
    int node = 0;
    int watch = 0;
    int count = 0;
  };
  auto args = std::make_shared<Args>();
  auto* status = app.add_subcommand("status",
                                    "Decoded status and alarms, position, velocity, "
                                    "temperature and voltage of the drives");
  status->add_option("--node", args->node, "Only this drive (default all)");
  status->add_option("--watch", args->watch, "Repeat every MS milliseconds until q or Ctrl-C")
      ->check(CLI::Range(10, 3600000));
  status->add_option("--count", args->count, "With --watch: stop after this many passes");
  status->callback([&context, args] {
    context.exit_code = RunStatus(context, args->node, args->watch, args->count);
  });
}

}  // namespace nvcli
