#include "session.h"

#include <cstdio>

#include "nolvik.h"

namespace nvcli {

std::string Stats::Line() const {
  double loss = sent ? 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent) : 0;
  char text[160];
  std::snprintf(text, sizeof text,
                "%llu commands sent, %llu replies received, %llu errors, %.1f%% loss",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(errors), loss);
  return text;
}

bool IsSafeCommand(const std::string& command) {
  if (command.empty()) return false;
  for (unsigned char c : command) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

Session::Session(const GlobalOptions& options)
    : options_(options), out_(options.color, stdout), err_(options.color, stderr) {}

Session::~Session() {
  if (!opened_) return;
  ::Close();
  ClearAllAxes();
}

bool Session::Open() {
  ClearAllAxes();
  for (const std::string& address : options_.drives) {
    if (AddAxis(address.c_str()) != 1) {
      PrintError(err_, "error: cannot add drive " + address + " (a duplicate or not an address)");
      return false;
    }
  }
  if (options_.timeout_ms >= 0) SetExecuteTimeOut(options_.timeout_ms);
  if (options_.retries > 0) SetExecuteRetryTimes(static_cast<uint8_t>(options_.retries));
  opened_ = true;
  if (::Open(options_.tcp ? 1 : 0) == 1) return true;
  PrintError(err_, FormatError(TakeLastError(), 0));
  return false;
}

bool Session::Execute(uint16_t node, const std::string& command, std::string* reply) {
  unexpected_.clear();
  char* block = nullptr;
  int32_t result = ExecuteVexlCommand(node, command.c_str(), &block);
  *reply = block ? block : "";
  DeleteString(block);
  return Track(node, result);
}

bool Session::Track(uint16_t node, int32_t result) {
  // Every attempt empties the receive buffer first: anything in it now is this command's.
  NolvikCommandRecord received{};
  GetLastCommandReceived(node, &received);
  ++stats_.sent;
  if (received.length > 0) ++stats_.received;
  if (result != 1) ++stats_.errors;
  return result == 1;
}

bool Session::Query(uint16_t node, const std::string& code, std::string* value) {
  return QueryAs(node, code, code, value);
}

bool Session::QueryAs(uint16_t node, const std::string& command, const std::string& code,
                      std::string* value) {
  std::string reply;
  if (!Execute(node, command, &reply)) return false;
  std::string prefix = code + "=";
  if (reply.compare(0, prefix.size(), prefix) != 0) {
    ++stats_.errors;
    unexpected_ = "error: unexpected reply " + JsonString(reply) + " to " + JsonString(command);
    return false;
  }
  *value = reply.substr(prefix.size());
  return true;
}

void Session::ReportError(int node) const {
  if (!unexpected_.empty()) {
    PrintError(err_, unexpected_ + " (drive " + std::to_string(node) + ")");
    return;
  }
  PrintError(err_, FormatError(TakeLastError(), node));
}

}  // namespace nvcli
