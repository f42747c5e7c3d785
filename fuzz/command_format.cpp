// Command formatting from arbitrary arguments: a host's command text, and the commands the
// typed writers build from a code and a number, go into the frame the link is handed. The
// host runs in a comma-decimal locale.
//
// Input: a selector byte, then the arguments of the chosen case.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/decimal32.h"
#include "base/text.h"
#include "input.h"
#include "protocol/codec.h"

namespace {

using nolvik::CommandFault;
using nvfuzz::Fail;

// A command that passes the check is framed as 0x00 0x07, the text, 0x0D; one that fails
// it is refused for the right cause.
void CheckFramed(const std::string& command) {
  const CommandFault fault = nolvik::CheckCommand(command);
  CommandFault expected = CommandFault::kNone;
  if (command.empty()) {
    expected = CommandFault::kEmpty;
  } else if (command.size() > nolvik::kMaxCommandText) {
    expected = CommandFault::kTooLong;
  } else if (command.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
    expected = CommandFault::kBoundary;
  }
  if (fault != expected) Fail("command refused for the wrong cause, or not refused");
  if (fault != CommandFault::kNone) return;
  const nolvik::CommandFrame frame(command);
  const std::string framed(reinterpret_cast<const char*>(frame.data), frame.size);
  if (framed != std::string("\x00\x07", 2) + command + "\r")
    Fail("frame does not hold the command");
}

// "%.3f"-style text: digits, a point, `decimals` digits, reading back as the value.
void CheckFixed(std::string_view text, double value, int decimals) {
  if (!std::isfinite(value)) return;
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  size_t point = text.find('.');
  if (point == std::string_view::npos || point == i) Fail("fixed-point text without digits");
  for (size_t k = i; k < text.size(); ++k) {
    if (k != point && (text[k] < '0' || text[k] > '9')) Fail("fixed-point text with a non-digit");
  }
  if (text.size() - point - 1 != static_cast<size_t>(decimals)) Fail("wrong number of decimals");
  std::optional<double> back = nolvik::ParseReal(text);
  if (!back) Fail("fixed-point text does not read back as a number");
  if (std::fabs(*back - value) > 0.6 * std::pow(10.0, -decimals) + std::fabs(value) * 1e-15)
    Fail("fixed-point text does not read back as its value");
}

void Run(nvfuzz::Input& in) {
  switch (in.Byte() % 4) {
    case 0: {
      // A real write, as "AC25.000" or "WT1.50".
      const int decimals = in.Byte() % 2 == 0 ? 3 : 2;
      const double v = in.Value<double>();
      const std::string command = nolvik::Format("AC%.*f", decimals, v);
      if (command.rfind("AC", 0) != 0) Fail("real write lost its code");
      CheckFixed(std::string_view(command).substr(2), v, decimals);
      CheckFramed(command);
      return;
    }
    case 1: {
      // An indexed real write, as "HV2" and the value.
      const int32_t index = in.Value<int32_t>();
      const double v = in.Value<double>();
      const std::string head = nolvik::Format("HV%d", index);
      const std::string command = head + nolvik::Format("%.3f", v);
      if (nolvik::ParseSigned32(head.substr(2)) != index) Fail("indexed write lost its index");
      CheckFixed(std::string_view(command).substr(head.size()), v, 3);
      CheckFramed(command);
      return;
    }
    case 2: {
      // An integer write, as "DI-4000".
      const int32_t v = in.Value<int32_t>();
      const std::string command = nolvik::Format("DI%d", v);
      if (nolvik::ParseSigned32(command.substr(2)) != v) Fail("integer write lost its value");
      CheckFramed(command);
      return;
    }
    default: {
      // A host's own command text, as a C string.
      const std::string rest(in.Rest());
      const std::string command = rest.substr(0, rest.find('\0'));
      if (nolvik::Format("%s", command.c_str()) != command) Fail("text not formatted unchanged");
      CheckFramed(command);
      // And with whatever bytes it holds.
      CheckFramed(rest);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Numbers must still go out with a decimal point.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "de_DE.utf8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nvfuzz::Input in(data, size);
  Run(in);
  return 0;
}
