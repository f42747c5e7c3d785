/*
 * Runs the tool's commands against its drives through the library's free functions, with one
 * Session holding the options, the counters and the failed connections. Open registers the
 * addresses in list order, so a node number is a position in that list counted from 1, and records
 * drives that failed in down_. Execute sends a command and hands the result to Track, which keeps
 * the counters PrintStats prints; Query builds on Execute and cuts a value out of the reply. Open
 * has to come before any command.
 */
#include "session.h"

#include <cstdio>

#include "nolvik.h"

namespace nvcli {

namespace {

// "1 command", "2 commands"
std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string Stats::Line() const {
  // With nothing sent the loss is 0 rather than a division by zero; 8 sent and 7 received give
  // 12.5%.
  double loss = sent ? 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent) : 0;
  char share[32];
  std::snprintf(share, sizeof share, "%.1f%% loss", loss);
  return Counted(sent, "command", "commands") + " sent, " + Counted(received, "reply", "replies") +
         " received, " + Counted(errors, "error", "errors") + ", " + share;
}

bool IsSafeCommand(const std::string& command) {
  if (command.empty()) return false;
  // Space (0x20) to tilde (0x7E) pass; DEL and the bytes of multi-byte UTF-8 characters are
  // refused.
  for (unsigned char c : command) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

Session::Session(const GlobalOptions& options)
    : options_(options), out_(options.color, stdout), err_(options.color, stderr) {}

Session::~Session() {
  // opened_ is set just before the connections are tried, so an attempt that failed or came up
  // only in part is closed here too.
  if (!opened_) return;
  ::Close();
  ClearAllAxes();
}

bool Session::StartTrace() {
  if (options_.trace.empty() || NolvikSetTraceFile(options_.trace.c_str()) == 1) return true;
  Report(TakeLastError(), 0);
  return false;
}

bool Session::Open(int needs) {
  ClearAllAxes();
  for (uint16_t node = 1; node <= count(); ++node) {
    if (AddAxis(address(node).c_str()) == 1) continue;
    Report(TakeLastError(), node);
    return false;
  }
  if (options_.timeout_ms >= 0) SetExecuteTimeOut(options_.timeout_ms);
  if (options_.retries > 0) SetExecuteRetryTimes(static_cast<uint8_t>(options_.retries));
  opened_ = true;
  // The :: is needed: inside the class a plain Open would find the member function.
  if (::Open(options_.tcp ? 1 : 0) == 1) return true;
  LastError summary = TakeLastError();
  // The library names the failed drives in one text; each one gets its own record here.
  for (uint16_t node = 1; node <= count(); ++node) {
    if (IsOpenByNodeID(node) == 1) continue;
    down_[node] = {summary.code, "",
                   options_.tcp ? "No TCP connection to port 7776." : "The port did not open.", ""};
  }
  // The call failed but no drive is down, so the failure belongs to none of them and is reported
  // with node 0.
  if (down_.empty()) {
    Report(summary, 0);
    return false;
  }
  // With drives 1 to 3 and only 2 down, kAnyDrive and needs 3 succeed. Needs 2 reports drive 2 and
  // fails; kEveryDrive fails too, reporting each drive in down_.
  if (needs == kAnyDrive && down_.size() < count()) return true;
  if (needs > 0 && !down_.count(static_cast<uint16_t>(needs))) return true;
  for (const auto& [node, error] : down_) {
    if (needs <= 0 || node == needs) Report(error, node);
  }
  return false;
}

bool Session::Execute(uint16_t node, const std::string& command, std::string* reply,
                      LastError* error) {
  char* block = nullptr;
  int32_t result = ExecuteVexlCommand(node, command.c_str(), &block);
  *reply = block ? block : "";
  // The text has been copied into *reply, so the library's block can go.
  DeleteString(block);
  bool ok = Track(node, result);
  if (!ok && error) {
    *error = TakeLastError();
    // The assignment above replaces the whole record, so the reply must be filled in after it.
    error->reply = *reply;
  }
  return ok;
}

bool Session::Track(uint16_t node, int32_t result) {
  // Every attempt empties the receive buffer first: anything in it now is this command's.
  NolvikCommandRecord received{};
  // The record starts zeroed, so if the call leaves it untouched the length is 0 and counts as no
  // reply. A command can count as both received and failed.
  GetLastCommandReceived(node, &received);
  ++stats_.sent;
  if (received.length > 0) ++stats_.received;
  if (result != 1) ++stats_.errors;
  return result == 1;
}

bool Session::Query(uint16_t node, const std::string& command, const std::string& prefix,
                    std::string* value, LastError* error) {
  std::string reply;
  if (!Execute(node, command, &reply, error)) return false;
  // As the library's readers: the value follows the prefix, up to a "{" if one follows.
  size_t at = reply.find(prefix);
  // Execute has already counted this command as a success, so the error is added here. Unlike
  // Execute, this path writes *error without a null test.
  if (at == std::string::npos) {
    // The library takes any framed reply for a raw command; a reading needs its own.
    ++stats_.errors;
    *error = {NOLVIK_E_INCORRECT_RESPONSE, command, NolvikErrorText(NOLVIK_E_INCORRECT_RESPONSE),
              reply};
    return false;
  }
  // For prefix "IV=", a reply holding "IV=480{x" yields "480"; without a brace the rest of the
  // reply is taken whole.
  std::string rest = reply.substr(at + prefix.size());
  *value = rest.substr(0, rest.find('{'));
  return true;
}

void Session::Report(const LastError& error, uint16_t node) const {
  Place where = node ? place(node) : Place{};
  if (!json()) {
    PrintError(err_, "error: " + DescribeError(error, where));
    return;
  }
  Json record;
  // This assigns the whole record, so it must come before ok and error are set. Node 0 leaves out
  // node and address.
  if (node) record = {{"node", node}, {"address", address(node)}};
  record["ok"] = false;
  record["error"] = ErrorObject(error, where);
  PrintJson(record);
}

void Session::ReportTool(const std::string& message) const {
  if (!json()) {
    PrintError(err_, "error: " + message);
    return;
  }
  PrintJson({{"ok", false}, {"error", ToolErrorObject(message)}});
}

Json Session::CommandRecord(uint16_t node, const std::string& command, bool ok,
                            const std::string& reply, const LastError& error) const {
  Json record{{"node", node},
              {"address", address(node)},
              {"command", command},
              {"ok", ok},
              {"reply", reply}};
  if (!ok) record["error"] = ErrorObject(error, place(node));
  return record;
}

void Session::PrintStats(bool records_on_stdout) const {
  if (records_on_stdout) {
    std::fprintf(stderr, "%s\n", stats_.Line().c_str());
    return;
  }
  std::printf("%s\n", stats_.Line().c_str());
  std::fflush(stdout);
}

// Takes an int so the range is tested before callers narrow to uint16_t, where 65537 would turn
// into 1.
bool CheckNode(const Session& session, int node) {
  if (node >= 1 && node <= session.count()) return true;
  session.ReportTool("drive " + std::to_string(node) + " does not exist (1 to " +
                     std::to_string(session.count()) + ")");
  return false;
}

}  // namespace nvcli
