// The reply path: receipts go in through a drive's received events, as the socket kit
// delivers them, and come out through the engine's completeness test and
// classification, the readers' value conversions and the Ping decoder.
//
// Input: a selector byte, then length-led receipts.
//   bit 0     TCP (stream chunks) instead of UDP (datagrams)
//   bits 1-3  the request waiting for the reply (table below)
//   bit 4     reassembly check: the pieces are earlier stream bytes, a frame text and
//             chunk lengths; the frame, split at those lengths, must be read whole
#include "protocol/reply.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/catalogue/readers.h"
#include "base/text.h"
#include "drive/drive.h"
#include "input.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"
#include "protocol/value_text.h"

namespace {

using nolvik::App;
using nolvik::Bytes;
using nvfuzz::Fail;

constexpr uint8_t kPing[] = {0x00, 0x63};
constexpr uint8_t kWakeUp[] = {0x00, 0x5F, 0x01};

struct Request {
  const char* command;
  const char* expected;  // the reply prefix of a query
  nolvik::RawRequest raw;
  bool is_raw;
};

const Request kRequests[] = {
    {"VE", "", {}, false},         // a raw command's reply
    {"AC25.000", "%", {}, false},  // a write
    {"AC", "AC=", {}, false},      // a real reading
    {"SC", "SC=", {}, false},      // the status word, hex
    {"IT", "IT=", {}, false},      // a scaled reading
    {"HV2", "HV2=", {}, false},    // an indexed reading
    {"", "", {kPing, sizeof kPing, 10, 0x63}, true},
    {"", "", {kWakeUp, sizeof kWakeUp, 0}, true},
};

// The drives' links are never started: they open no socket. Receipts are handed to the
// drives as their links would deliver them.
struct Kit {
  std::shared_ptr<nolvik::Drive> udp =
      std::make_shared<nolvik::Drive>(0, "127.0.0.1", nolvik::LinkKind::kUdp, App());
  std::shared_ptr<nolvik::Drive> tcp =
      std::make_shared<nolvik::Drive>(0, "127.0.0.1", nolvik::LinkKind::kTcp, App());
};

Kit& TheKit() {
  static Kit* kit = new Kit;
  return *kit;
}

// Makes the drive of the chosen kind node 1's, where the exports read it.
nolvik::Drive& Use(bool tcp) {
  auto drive = tcp ? TheKit().tcp : TheKit().udp;
  App().drives.Empty();
  App().drives.AppendUnlessStopped(drive, App().drives.Stops());
  return *drive;
}

void Deliver(nolvik::Drive& drive, std::string_view bytes) {
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  int n = static_cast<int>(bytes.size());
  if (drive.tcp()) {
    drive.HandleReceived(static_cast<nolvik::TcpAgent*>(nullptr), 0, p, n);
  } else {
    drive.HandleReceived(static_cast<nolvik::UdpClient*>(nullptr), p, n);
  }
}

int LastErrorCode() {
  return App().errors.Get().code;
}

// What the exchange judges right now: the buffer, complete or not.
Bytes WaitResult(nolvik::Drive& drive) {
  return drive.receipts().Copy();
}

void CheckConversions(const Request& r, const std::string& reply) {
  std::string value;
  // The expected prefix was found in the frame, so the reply text holds it.
  if (!nolvik::ValueOfReply(App().errors, r.command, r.expected, reply, value)) Fail("prefix lost");
  if (value.find('{') != std::string::npos) Fail("value text runs past a brace");
  for (int base : {0, 2, 10, 16}) {
    uint32_t v = nolvik::ParseUnsigned(value, base);
    (void)nolvik::SplitTwoNumbers(static_cast<uint8_t>(v));
  }
  std::optional<double> real = nolvik::ParseReal(value);
  if (real && !std::isfinite(*real)) Fail("real reading is not a finite number");
  double scaled = nolvik::ScaledReading(value, 0.1);
  if (std::isnan(scaled)) Fail("scaled reading is not a number");
}

void CheckPing(const Bytes& receipt) {
  int32_t word = 0;
  std::string address;
  // A receipt that completed the wait holds a whole reply.
  if (!nolvik::DecodePingReply(App().errors, receipt, word, address))
    Fail("complete Ping reply not decoded");
  if (address.size() != 17) Fail("Ping address text is not 17 characters");
  for (size_t i = 2; i < address.size(); i += 3) {
    if (address[i] != '-') Fail("Ping address text is not hyphenated");
  }
}

void CheckRecord(const Bytes& buffer) {
  NolvikCommandRecord record{};
  GetLastCommandReceived(1, &record);
  if (record.length < 0 || record.length > 1500) Fail("record length out of range");
  if (buffer.size() <= 1500 && (buffer.size() < 2 || buffer[0] != 0 || buffer[1] != 7) &&
      static_cast<size_t>(record.length) != buffer.size()) {
    Fail("record of an unframed receipt is not the receipt");
  }
}

void RunRequest(bool tcp, const Request& r, nvfuzz::Input& in) {
  nolvik::Drive& drive = Use(tcp);
  drive.receipts().Clear();
  std::string stream;
  Bytes copy;
  while (!in.empty()) {
    std::string_view receipt = in.Piece();
    if (receipt.empty()) continue;
    stream.append(receipt);
    Deliver(drive, receipt);
    copy = WaitResult(drive);
    if (!tcp && copy != Bytes(receipt.begin(), receipt.end())) Fail("datagram not stored whole");
    // The stream's cut frames are dropped, so the buffer ends as the stream does.
    if (tcp &&
        (copy.empty() || copy.back() != static_cast<uint8_t>(stream.back()) || copy.size() > 4096))
      Fail("stream buffer does not end with the latest byte");
    if (copy.size() > 2 && nolvik::ReceiptComplete(copy, r.expected, r.is_raw ? &r.raw : nullptr))
      break;  // the engine's wait ends here
  }
  CheckRecord(copy);

  nolvik::SetLastError(0, "", "");
  std::string reply = "untouched";
  int ok = nolvik::EvaluateReceipt(App().errors, r.command, r.expected, r.is_raw ? &r.raw : nullptr,
                                   copy, reply);
  if (!ok) {
    int code = LastErrorCode();
    if (code != 102 && code != 103 && code != 112) Fail("failure without its cause");
    return;
  }
  if (r.is_raw) {
    if (r.raw.reply_header == 0x63) CheckPing(copy);
    return;
  }
  // The reply classes that count as success.
  if (reply != "%" && (reply.size() < 2 || reply[0] == '*' || reply[0] == '?'))
    Fail("busy, negative or incorrect reply taken for success");
  if (*r.expected != '\0' && std::string_view(r.expected) != "%") CheckConversions(r, reply);
}

// A frame delivered in pieces after any earlier traffic is read as that frame. Earlier
// bytes hold no Ping header: a cut binary Ping reply cannot be told from what follows it.
void RunReassembly(nvfuzz::Input& in) {
  std::string before(in.Piece());
  for (size_t i = 0; i + 1 < before.size(); ++i) {
    if (before[i] == 0 && before[i + 1] == 0x63) before[i + 1] = 'C';
  }
  std::string text(in.Piece());
  for (char& c : text) {
    if (c == 0 || c == '\r') c = ' ';
  }
  std::string stream = before + std::string("\x00\x07", 2) + text + "\r";
  nolvik::Drive& drive = Use(true);
  drive.receipts().Clear();
  size_t pos = 0;
  while (pos < stream.size()) {
    size_t n = in.empty() ? stream.size() - pos : std::max<size_t>(1, in.Byte() % 16);
    n = std::min(n, stream.size() - pos);
    Deliver(drive, std::string_view(stream).substr(pos, n));
    pos += n;
  }
  std::string reply;
  nolvik::EvaluateReceipt(App().errors, "VE", "", nullptr, drive.receipts().Copy(), reply);
  if (reply != text) Fail("frame split across chunks not read whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nvfuzz::Input in(data, size);
  uint8_t selector = in.Byte();
  if (selector & 0x10) {
    RunReassembly(in);
    return 0;
  }
  const Request& r = kRequests[(selector >> 1) & 7];
  RunRequest((selector & 1) != 0, r, in);
  return 0;
}
