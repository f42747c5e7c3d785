// Command formatting from arbitrary arguments: texts, numbers and characters go through
// the real exports down to the frame the kit would be handed. The one drive is marked
// connected but its link was never started, so the send is refused before any
// socket exists; the frame is still recorded as the drive's last sent frame, where this
// target reads it. The host runs in a comma-decimal locale.
//
// Input: a selector byte, then the arguments the chosen export takes. Two readers are
// among them, for the queries they build and what they leave in their output.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/text.h"
#include "drive/drive.h"
#include "input.h"
#include "library/instance.h"
#include "nolvik.h"

namespace {

using nolvik::App;
using nvfuzz::Fail;

// The frame as the kit was offered it, without its header; empty when none was built.
std::string SentText() {
  NolvikCommandRecord record{};
  GetLastCommandSent(1, &record);
  std::string text(reinterpret_cast<const char*>(record.data), static_cast<size_t>(record.length));
  if (text.empty()) return text;
  if (text.back() != '\r') Fail("frame without its final carriage return");
  text.pop_back();
  return text;
}

// A frame must carry the command unchanged and nothing the drive would read as a frame
// boundary.
void CheckSent(const std::string& command) {
  std::string sent = SentText();
  bool frameable = !command.empty() && command.size() <= 1497 &&
                   command.find_first_of(std::string_view("\r\0", 2)) == std::string::npos;
  if (!frameable) {
    if (!sent.empty()) Fail("unframeable command handed to the kit");
    return;
  }
  if (sent != command) Fail("frame does not hold the command");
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

// The frame starts with `head` and goes on with `value` in "%.<decimals>f" text.
void CheckFixedSent(std::string_view head, double value, int decimals, const char* lost) {
  std::string sent = SentText();
  if (sent.rfind(head, 0) != 0) Fail(lost);
  CheckFixed(std::string_view(sent).substr(head.size()), value, decimals);
}

std::string Text(std::string_view code, std::string_view rest) {
  return std::string(code) + std::string(rest);
}

// Runs one export and returns the command it built, as the frame layer saw it.
void Run(nvfuzz::Input& in) {
  App().drives.Get(0)->RecordSent(nullptr, 0);
  const uint16_t node = 1;
  std::string expected;
  switch (in.Byte() % 14) {
    case 0: {
      double v = in.Value<double>();
      WriteAccelerationRate(node, v);
      CheckFixedSent("AC", v, 3, "real write lost its code");
      return;
    }
    case 1: {
      int32_t index = in.Value<int32_t>();
      double v = in.Value<double>();
      WriteHomingVelocity(node, index, v);
      CheckFixedSent("HV" + std::to_string(index), v, 3, "indexed write lost its index");
      return;
    }
    case 2: {
      double v = in.Value<double>();
      WriteWaitTime(node, v);
      CheckFixedSent("WT", v, 2, "wait time lost its code");
      return;
    }
    case 3: {
      int32_t v = in.Value<int32_t>();
      WriteDistanceOrPosition(node, v);
      expected = Text("DI", std::to_string(v));
      break;
    }
    case 4: {
      uint8_t v = in.Byte();
      WriteJogMode(node, v);
      expected = Text("JM", std::to_string(v));
      break;
    }
    case 5: {
      uint8_t number = in.Byte();
      char letter = static_cast<char>(in.Byte());
      WriteSetDirection(node, number, letter);
      expected = "SD" + std::to_string(number) + letter;
      break;
    }
    case 6: {
      uint8_t input = in.Byte();
      char condition = static_cast<char>(in.Byte());
      int32_t flag = in.Value<int32_t>();
      WriteSeekHome(node, input, condition, flag);
      expected = (flag ? "SHX" : "SH") + std::to_string(input) + condition;
      break;
    }
    case 7: {
      uint8_t n1 = in.Byte();
      char c1 = static_cast<char>(in.Byte());
      uint8_t n2 = in.Byte();
      char c2 = static_cast<char>(in.Byte());
      WriteFeedtoDoubleSensor(node, n1, c1, n2, c2);
      expected = "FD" + std::to_string(n1) + c1 + std::to_string(n2) + c2;
      break;
    }
    case 8: {
      char first = static_cast<char>(in.Byte());
      char second = static_cast<char>(in.Byte());
      WriteCompareRegisters(node, first, second);
      expected = std::string("CR") + first + second;
      break;
    }
    case 9: {
      char name = static_cast<char>(in.Byte());
      int32_t value = in.Value<int32_t>();
      int32_t flag = in.Value<int32_t>();
      WriteRegisterLoad(node, name, value, flag);
      expected = (flag ? "RL" : "RX") + std::string(1, name) + std::to_string(value);
      break;
    }
    case 10: {
      int32_t timeout = in.Value<int32_t>();
      WriteWatchDogTimeOut(static_cast<uint8_t>(node), timeout);
      expected = Text("ZS", std::to_string(timeout & 0xFFFF));
      break;
    }
    case 12: {
      // A real reader leaves its output alone after a failure.
      int32_t index = in.Value<int32_t>();
      double v = 0.25;
      if (ReadHomingVelocity(node, index, &v) != 0 || v != 0.25) Fail("failed real read wrote");
      expected = Text("HV", std::to_string(index));
      break;
    }
    case 13: {
      // An integer reader leaves 0 after a failure.
      char name = static_cast<char>(in.Byte());
      int32_t flag = in.Value<int32_t>();
      uint32_t v = 12345;
      if (ReadRegisterLoad(node, name, &v, flag) != 0 || v != 0) Fail("failed integer read kept");
      expected = (flag ? "RL" : "RX") + std::string(1, name);
      break;
    }
    default: {
      // A host's own command text, as a C string.
      std::string command(in.Rest());
      command = command.substr(0, command.find('\0'));
      if (nolvik::Format("%s", command.c_str()) != command) Fail("text not formatted unchanged");
      char* reply = nullptr;
      ExecuteVexlCommand(node, command.c_str(), &reply);
      if (reply == nullptr || reply[0] != '\0') Fail("failed command handed out a reply");
      DeleteString(reply);
      expected = command;
      break;
    }
  }
  CheckSent(expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Numbers must still go out with a decimal point.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "de_DE.utf8");
  // One drive, marked connected, whose kit object holds no socket.
  AddAxis("127.0.0.1");
  auto drive = std::make_shared<nolvik::Drive>(0, "127.0.0.1", nolvik::LinkKind::kUdp, App());
  drive->SetConnected(1);
  App().drives.AppendUnlessStopped(drive, App().drives.Stops());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nvfuzz::Input in(data, size);
  Run(in);
  return 0;
}
