// Output helpers: colour on terminals only, JSON text, the last-error record in one line.
#pragma once

#include <cstdio>
#include <string>

namespace nvcli {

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

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);
// A number in JSON (and C-locale text) form; non-finite values become null.
std::string JsonNumber(double value, int decimals);

// The library's last-error record.
struct LastError {
  int code = 0;
  std::string command;
  std::string description;
};
LastError TakeLastError();
// One line: "error 102: Drive did not respond. (command "AC", drive 1)".
std::string FormatError(const LastError& error, int node);
std::string ErrorJson(const LastError& error);

// Prints the error line on stderr.
void PrintError(const Style& style, const std::string& message);

}  // namespace nvcli
