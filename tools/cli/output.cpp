#include "output.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nolvik.h"

namespace nvcli {

Style::Style(ColorMode mode, FILE* stream) {
  if (mode != ColorMode::kAuto) {
    on_ = mode == ColorMode::kAlways;
    return;
  }
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  on_ = isatty(fileno(stream)) && !(no_color && *no_color) && !(term && !std::strcmp(term, "dumb"));
}

std::string Style::Wrap(const char* code, const std::string& text) const {
  if (!on_) return text;
  return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

LastError TakeLastError() {
  NolvikErrorInfo info{};
  GetLastErrorInfo(&info);
  LastError error{info.code, info.command ? info.command : "",
                  info.description ? info.description : ""};
  DeleteString(info.command);
  DeleteString(info.description);
  return error;
}

std::string FormatError(const LastError& error, int node) {
  std::string line = "error " + std::to_string(error.code) + ": " + error.description;
  std::string where;
  if (!error.command.empty()) where = "command " + JsonString(error.command);
  if (node > 0) where += (where.empty() ? "" : ", ") + std::string("drive ") + std::to_string(node);
  if (!where.empty()) line += " (" + where + ")";
  return line;
}

std::string ErrorJson(const LastError& error) {
  return "{\"code\":" + std::to_string(error.code) + ",\"command\":" + JsonString(error.command) +
         ",\"description\":" + JsonString(error.description) + "}";
}

void PrintError(const Style& style, const std::string& message) {
  std::fprintf(stderr, "%s\n", style.Red(message).c_str());
}

}  // namespace nvcli
