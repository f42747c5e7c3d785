/*
 * Turns results and failures into terminal text or into JSON on one line. TakeLastError and
 * TakeThreadError move the library's error record into a LastError, and DescribeError and
 * ErrorObject render that with a Place, one as a sentence, the other as an object. Style decides
 * once, when it is built, whether its stream gets colour, and otherwise returns texts unchanged.
 * PrintJson and PrintError both flush stdout, which keeps records and errors in order when the two
 * streams share a terminal.
 */
#include "output.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "nolvik.h"

namespace nvcli {

// An explicit always or never wins over everything else. In auto mode NO_COLOR counts only when it
// is not empty, and a missing TERM does not turn colour off.
Style::Style(ColorMode mode, FILE* stream) {
  if (mode != ColorMode::kAuto) {
    on_ = mode == ColorMode::kAlways;
    return;
  }
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  on_ = isatty(fileno(stream)) && !(no_color && *no_color) && !(term && !std::strcmp(term, "dumb"));
}

// The closing sequence resets every attribute, so text wrapped inside another Wrap would lose the
// outer style after the inner end.
std::string Style::Wrap(const char* code, const std::string& text) const {
  if (!on_) return text;
  return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

std::string Quoted(const std::string& text) {
  // JSON's escapes are the ones a reader of a terminal line understands too.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Readable(const std::string& text) {
  std::string out;
  // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR stays.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

namespace {

// Continuation lines of a message indented under its first.
std::string Indented(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\n  ") : std::string(1, c);
  return out;
}

}  // namespace

namespace {

// The reader is a parameter so that both sources share one rule of ownership: copy the strings,
// turning null into "", then release them. The record has no reply, so that field stays empty for
// the caller to fill.
LastError TakeError(void (*read)(NolvikErrorInfo*)) {
  NolvikErrorInfo info{};
  read(&info);
  LastError error{info.code, info.command ? info.command : "",
                  info.description ? info.description : "", ""};
  DeleteString(info.command);
  DeleteString(info.description);
  return error;
}

}  // namespace

LastError TakeLastError() {
  return TakeError(GetLastErrorInfo);
}

LastError TakeThreadError() {
  return TakeError(NolvikGetThreadErrorInfo);
}

namespace {

std::string Where(const Place& place) {
  if (place.node == 0) return {};
  std::string where = "drive " + std::to_string(place.node);
  if (!place.address.empty()) where += " (" + place.address + ")";
  return where;
}

// A negative reply is the drive's refusal: "?" and its code.
bool IsRefusal(const LastError& error) {
  // Some errors carry the drive's answer only in the description, so that stands in for an empty
  // reply. "?1" counts as a refusal; a lone "?" without a code does not.
  const std::string& text = error.reply.empty() ? error.description : error.reply;
  return error.code == NOLVIK_E_INCORRECT_RESPONSE && text.size() > 1 && text[0] == '?';
}

}  // namespace

std::string DescribeError(const LastError& error, const Place& place) {
  std::string where = Where(place);
  std::string command = error.command.empty() ? "" : " " + Quoted(error.command);
  std::string code = " (error " + std::to_string(error.code) + ")";
  if (IsRefusal(error)) {
    const std::string& reply = error.reply.empty() ? error.description : error.reply;
    return (where.empty() ? "the drive" : where) + " refused" +
           (command.empty() ? " the command" : command) + ": it answered " + Quoted(reply) + code;
  }
  std::string line = where.empty() ? "" : where + ": ";
  if (!command.empty()) line += Quoted(error.command) + ": ";
  line += Indented(Readable(error.description));
  // The reply is added only when it says something the description has not already said.
  if (!error.reply.empty() && error.reply != error.description)
    line += " (reply " + Quoted(error.reply) + ")";
  return line + code;
}

// Node and address become null when unknown, so these keys are present in every error object; only
// "reply" may be absent.
Json ErrorObject(const LastError& error, const Place& place) {
  Json object{{"code", error.code},
              {"description", Readable(error.description)},
              {"command", error.command},
              {"node", place.node ? Json(place.node) : Json()},
              {"address", place.address.empty() ? Json() : Json(place.address)}};
  if (!error.reply.empty()) object["reply"] = error.reply;
  return object;
}

Json ToolErrorObject(const std::string& message) {
  return Json{{"code", nullptr},
              {"description", message},
              {"command", ""},
              {"node", nullptr},
              {"address", nullptr}};
}

void PrintJson(const Json& record) {
  // Bytes from a drive may not be valid UTF-8; the replace handler substitutes them where the
  // default would throw.
  std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  // Both parts come from the same now, so the milliseconds belong to the seconds printed; 5 ms
  // prints as ".005Z".
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
  return text;
}

void PrintError(const Style& style, const std::string& message) {
  // What stdout holds so far comes first when both streams go to one place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", style.Red(message).c_str());
}

}  // namespace nvcli
