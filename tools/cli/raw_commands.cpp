// exec, send, ping, get and set: one Vexl command or raw request at a time.
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "drive_status.h"
#include "each_drive.h"
#include "exit_codes.h"
#include "nolvik.h"

namespace nvcli {
namespace {

// Checks the whole list before anything is sent, so that a bad third command does not leave the
// first two already carried out. Only the first bad one is reported.
bool AllSafe(const Session& session, const std::vector<std::string>& commands) {
  for (const auto& c : commands) {
    if (IsSafeCommand(c)) continue;
    session.ReportTool(Quoted(c) + " is not a Vexl command (empty, or holds control characters)");
    return false;
  }
  return true;
}

// A parameter code: letters, digits and the register signs, two characters at least.
bool IsCode(const std::string& code) {
  // "AC" and "HV1" pass, "A" is too short and "A C" fails on the space. The explicit ranges accept
  // plain ASCII only, whatever the locale.
  if (code.size() < 2) return false;
  for (char c : code) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The codes whose values the drive answers in hexadecimal once it is prepared: those of the
// library's readings (the status and alarm words, the immediate readings).
const std::set<std::string>& HexCodes() {
  // Built on the first call and shared from then on; the loop asks for readings by index until the
  // library no longer returns 1.
  static const std::set<std::string> codes = [] {
    std::set<std::string> set;
    NolvikReadingInfo info{};
    for (int32_t i = 0; NolvikGetReadingInfo(i, &info) == 1; ++i) {
      std::string prefix = info.prefix;
      // The code is the part before "=". Without one, find returns npos and the whole prefix is
      // kept.
      set.insert(prefix.substr(0, prefix.find('=')));
    }
    return set;
  }();
  return codes;
}

// A decimal value becomes a JSON number. The immediate readings and the status and alarm
// words come in hexadecimal once the drive is prepared, so their digits stay text.
Json ValueJson(const std::string& code, const std::string& text) {
  // "25" and "-0.5" match, while "007" and "1." stay text because a number would lose their form.
  // The limit of 15 whole digits keeps stoll within range.
  static const std::regex kDecimal("-?(0|[1-9][0-9]{0,14})(\\.[0-9]{1,15})?");
  // Only the first two characters are compared, in upper case, so "hv1" is looked up as "HV".
  std::string upper = code.substr(0, 2);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The code is tested before the digits, since a hexadecimal "10" looks decimal too and would
  // become 10 instead of 16.
  if (HexCodes().count(upper) || !std::regex_match(text, kDecimal)) return text;
  if (text.find('.') == std::string::npos) return std::stoll(text);
  return std::stod(text);
}

// The fields that open each record for one drive; callers add their own, and the ordered JSON type
// keeps them in that order.
Json DriveRecord(const Session& session, uint16_t node) {
  return {{"node", node}, {"address", session.address(node)}};
}

// After a failed command the rest are not sent: each one named, so that none is taken for
// done.
void ReportNotSent(const Session& session, uint16_t node, const std::string& failed,
                   const std::vector<std::string>& rest) {
  if (rest.empty()) return;
  // JSON readers get one record per command, where "sent": false tells a command that was held
  // back from one that failed at the drive. The text form names them all on one line.
  if (session.json()) {
    for (const std::string& command : rest) {
      Json record = DriveRecord(session, node);
      record["command"] = command;
      record["ok"] = false;
      record["sent"] = false;
      record["error"] = ToolErrorObject("not sent: " + Quoted(failed) + " failed before it");
      PrintJson(record);
    }
    return;
  }
  std::string list;
  for (const std::string& command : rest) list += (list.empty() ? "" : " ") + Quoted(command);
  PrintError(session.err(), "not sent after that failure: " + list);
}

// Runs the commands in order on one drive and stops at the first failure, since later commands may
// rely on earlier ones. Each result is printed as soon as it is known, so the replies before a
// failure are already out.
int RunExec(const Context& context, int node, const std::vector<std::string>& commands) {
  Session session(context.options);
  if (!AllSafe(session, commands)) return kExitUsage;
  if (int code = OpenSession(session, node)) return code;
  auto n = static_cast<uint16_t>(node);
  // An iterator rather than a range loop, because the failure path needs the position to tell
  // which commands are left.
  for (auto next = commands.begin(); next != commands.end(); ++next) {
    const std::string& command = *next;
    std::string reply;
    LastError error;
    bool ok = session.Execute(n, command, &reply, &error);
    if (session.json()) {
      PrintJson(session.CommandRecord(n, command, ok, reply, error));
    } else if (ok) {
      std::printf("%s\n", reply.c_str());
    } else {
      session.Report(error, n);
    }
    if (!ok) {
      // If the second of three commands fails, this range holds just the third; if the last one
      // fails it is empty and nothing is reported.
      ReportNotSent(session, n, command, {next + 1, commands.end()});
      return kExitCommandFailed;
    }
  }
  return kExitOk;
}

// Works like RunExec but reads no reply, so "ok" here means that the library reported the send as
// done, not that the drive accepted the command.
int RunSend(const Context& context, int node, const std::vector<std::string>& commands) {
  Session session(context.options);
  if (!AllSafe(session, commands)) return kExitUsage;
  if (int code = OpenSession(session, node)) return code;
  auto n = static_cast<uint16_t>(node);
  for (auto next = commands.begin(); next != commands.end(); ++next) {
    const std::string& command = *next;
    if (SendVexlCommand(n, command.c_str()) != 1) {
      // The record is taken right after the failed call, before another library call can replace
      // it.
      session.Report(TakeLastError(), n);
      ReportNotSent(session, n, command, {next + 1, commands.end()});
      return kExitCommandFailed;
    }
    if (session.json()) {
      Json record = DriveRecord(session, n);
      record["command"] = command;
      record["ok"] = true;
      PrintJson(record);
    } else {
      std::printf("sent %s to drive %d (%s)\n", Quoted(command).c_str(), node,
                  session.address(n).c_str());
    }
  }
  return kExitOk;
}

// One drive's Ping, with the failure of the thread that ran it.
struct PingResult {
  bool ok = false;
  int32_t word = 0;
  std::string hardware;
  LastError error;
};

PingResult PingOne(const Session& session, uint16_t node) {
  PingResult r;
  // A drive that did not connect is not pinged; the reason its connection failed becomes its
  // result, so it is listed like a silent one.
  if (!session.up(node)) {
    r.error = session.open_error(node);
    return r;
  }
  char* hw = nullptr;
  r.ok = Ping(node, &r.word, &hw) == 1;
  // The text is copied before the library's block is released, and a null block becomes an empty
  // string.
  r.hardware = hw ? hw : "";
  DeleteString(hw);
  // Several pings may run at once, so the process-wide last error could belong to another drive;
  // the thread's own record cannot.
  if (!r.ok) r.error = TakeThreadError();
  return r;
}

int RunPing(const Context& context, int only) {
  Session session(context.options);
  // A chosen drive that did not connect is marked as every other one is.
  if (only && !CheckNode(session, only)) return kExitUsage;
  if (int code = OpenSession(session, kAnyDrive)) return code;
  // Here 0 stands for all drives, which is why --node of ping has a default of its own.
  std::vector<uint16_t> nodes = session.Nodes(static_cast<uint16_t>(only));
  // Several drives are pinged from one thread each, so that a silent drive costs only its own
  // time-out; the results are shown in node order.
  std::vector<PingResult> results =
      OnEachDrive(nodes, [&](uint16_t node) { return PingOne(session, node); });
  Outcome outcome;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const uint16_t node = nodes[k];
    const PingResult& r = results[k];
    // Failed drives are counted as well and the loop goes on, so that the exit code can tell some
    // answers from none.
    outcome.Add(node, r.ok);
    if (!r.ok) {
      session.Report(r.error, node);
      continue;
    }
    if (session.json()) {
      Json record = DriveRecord(session, node);
      record["ok"] = true;
      // The cast shows the bits as an unsigned word: a value of -1 is printed as 4294967295 here
      // and as 0xFFFFFFFF in the text line.
      record["word"] = static_cast<uint32_t>(r.word);
      record["hardware"] = r.hardware;
      PrintJson(record);
      continue;
    }
    std::printf("%u  %-15s  word 0x%08X  hardware %s\n", node, session.address(node).c_str(),
                static_cast<uint32_t>(r.word), r.hardware.c_str());
  }
  return outcome.ExitCode();
}

int RunGet(const Context& context, int node, const std::string& code) {
  Session session(context.options);
  if (int exit = OpenSession(session, node)) return exit;
  if (!IsCode(code)) {
    session.ReportTool(Quoted(code) + " is not a parameter code");
    return kExitUsage;
  }
  auto n = static_cast<uint16_t>(node);
  std::string value;
  LastError error;
  // For the code AC this passes "AC" as the command and "AC=" as the prefix of the reply.
  if (!session.Query(n, code, code + "=", &value, &error)) {
    session.Report(error, n);
    return kExitCommandFailed;
  }
  if (session.json()) {
    Json record = DriveRecord(session, n);
    record["code"] = code;
    record["ok"] = true;
    // "value" is a number where the text allows it and "text" keeps the exact characters: "0.50"
    // gives the value 0.5 and the text "0.50".
    record["value"] = ValueJson(code, value);
    record["text"] = value;
    PrintJson(record);
  } else {
    std::printf("%s\n", value.c_str());
  }
  return kExitOk;
}

int RunSet(const Context& context, int node, const std::string& code, const std::string& value) {
  Session session(context.options);
  if (int exit = OpenSession(session, node)) return exit;
  // Code and value are joined into one command without a separator, AC and 25 giving "AC25", so a
  // value with a space in it is refused.
  if (!IsCode(code) || !IsSafeCommand(value) || value.find(' ') != std::string::npos) {
    session.ReportTool(Quoted(code) + " " + Quoted(value) + " is not a parameter code and value");
    return kExitUsage;
  }
  auto n = static_cast<uint16_t>(node);
  std::string reply;
  LastError error;
  bool ok = session.Execute(n, code + value, &reply, &error);
  if (ok && reply.find('%') == std::string::npos) {
    // Any framed reply ends a raw command; a write is only done when the drive says "%".
    error = {NOLVIK_E_INCORRECT_RESPONSE, code + value,
             "The drive did not acknowledge the write with \"%\".", reply};
    ok = false;
  }
  // A failed exchange and a reply without "%" both end here, and error is filled in either case.
  if (!ok) {
    session.Report(error, n);
    return kExitCommandFailed;
  }
  if (session.json()) {
    Json record = DriveRecord(session, n);
    record["code"] = code;
    record["ok"] = true;
    // This is the value from the command line, not one read back from the drive; the drive's own
    // words are in "reply".
    record["value"] = ValueJson(code, value);
    record["reply"] = reply;
    PrintJson(record);
  } else {
    std::printf("drive %d (%s): %s set to %s\n", node, session.address(n).c_str(), code.c_str(),
                value.c_str());
  }
  return kExitOk;
}

}  // namespace

void AddRawCommands(CLI::App& app, Context& context) {
  // One object serves all the subcommands here, which works because a command line can hold only
  // one of them. Ping has its own node field since its default means every drive, while the others
  // default to drive 1.
  struct Args {
    int node = 1;
    std::vector<std::string> commands;
    std::string code;
    std::string value;
    int ping_node = 0;
  };
  auto args = std::make_shared<Args>();
  // Wraps the work in a parser callback that only stores it in context.run, so nothing talks to a
  // drive while the command line is still being parsed. The work is copied into the callback, but
  // context is held by reference and must outlive it.
  auto defer = [&context](std::function<int()> run) {
    return [&context, run] { context.run = run; };
  };

  auto* exec = app.add_subcommand("exec", "Execute Vexl commands and print each reply");
  exec->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  exec->add_option("commands", args->commands, "Commands, e.g. AC25 VE")->required();
  // The lambda holds the shared args and reads the fields only when it runs, after the parser has
  // filled them.
  exec->callback(defer([&context, args] { return RunExec(context, args->node, args->commands); }));

  auto* send = app.add_subcommand("send", "Send Vexl commands without waiting for replies");
  send->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  send->add_option("commands", args->commands, "Commands")->required();
  send->callback(defer([&context, args] { return RunSend(context, args->node, args->commands); }));

  auto* ping = app.add_subcommand(
      "ping", "Ping drives: reply word and hardware address; a silent drive is marked");
  ping->add_option("--node", args->ping_node, "Only this drive (default all)");
  ping->callback(defer([&context, args] { return RunPing(context, args->ping_node); }));

  auto* get = app.add_subcommand("get", "Read a parameter by its code (AC, VE, HV1, ...)");
  get->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  get->add_option("code", args->code, "Parameter code")->required();
  get->callback(defer([&context, args] { return RunGet(context, args->node, args->code); }));

  auto* set = app.add_subcommand("set", "Write a parameter by its code: set AC 25");
  set->add_option("--node", args->node, "Drive to address, from 1 (default 1)");
  set->add_option("code", args->code, "Parameter code")->required();
  set->add_option("value", args->value, "Value as the drive reads it")->required();
  set->callback(
      defer([&context, args] { return RunSet(context, args->node, args->code, args->value); }));
}

}  // namespace nvcli
