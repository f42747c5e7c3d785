// Output helpers: colour on terminals only, JSON lines, the last-error record in words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace nvcli {

using Json = nlohmann::ordered_json;

enum class ColorMode { kAuto, kAlways, kNever };

// Escape sequences for one stream; empty when the stream is no terminal (or NO_COLOR is set).
class Style {
 public:
  Style() = default;
  Style(ColorMode mode, FILE* stream);
  std::string Red(const std::string& text) const { return Wrap("31", text); }
  std::string Green(const std::string& text) const { return Wrap("32", text); }
  std::string Yellow(const std::string& text) const { return Wrap("33", text); }
  std::string Bold(const std::string& text) const { return Wrap("1", text); }
  std::string Dim(const std::string& text) const { return Wrap("2", text); }
  bool on() const { return on_; }

 private:
  std::string Wrap(const char* code, const std::string& text) const;
  bool on_ = false;
};

// A text in double quotes, with control characters escaped, for messages.
std::string Quoted(const std::string& text);
// The library's texts separate lines with CR LF; this gives one line per "\n".
std::string Readable(const std::string& text);

// The library's last-error record, and the reply the drive gave (if any).
struct LastError {
  int code = 0;
  std::string command;
  std::string description;
  std::string reply;
};
LastError TakeLastError();
// The calling thread's own last failure (NolvikGetThreadErrorInfo).
LastError TakeThreadError();

// Where a failure happened: node 0 is no drive in particular.
struct Place {
  uint16_t node = 0;
  std::string address;
};

// In words: `drive 1 (127.0.0.2) refused "ZZ": it answered "?1" (error 103)`.
std::string DescribeError(const LastError& error, const Place& place);
// {"code", "description", "command", "node", "address"} (and "reply" when there is one).
Json ErrorObject(const LastError& error, const Place& place);
// A failure of the tool itself (code null): bad arguments, a refused address.
Json ToolErrorObject(const std::string& message);

// One JSON object on one line of stdout.
void PrintJson(const Json& record);
// The current time in ISO 8601 with milliseconds, UTC: 2026-01-02T03:04:05.678Z.
std::string Timestamp();

// Prints the error line on stderr.
void PrintError(const Style& style, const std::string& message);

}  // namespace nvcli
