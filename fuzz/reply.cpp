// The reply path: receipts go into a drive's receive buffer as its link delivers them, and
// come out through the exchange's completeness test and classification, the readers' value
// conversions and the Ping decoder.
//
// Input: a selector byte, then length-led receipts.
//   bit 0     TCP (stream chunks) instead of UDP (datagrams)
//   bits 1-3  the request waiting for the reply (table below)
//   bit 4     reassembly check: the pieces are earlier stream bytes, a frame text and
//             chunk lengths; the frame, split at those lengths, must be read whole
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/error_record.h"
#include "drive/drive.h"
#include "input.h"
#include "protocol/codec.h"

namespace {

using nolvik::Bytes;
using nolvik::ValueForm;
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

// What the exchange writes its failures into.
nolvik::ErrorRecord g_errors;

// A receipt as the drive's link hands it over: a datagram whole, a stream chunk by chunk.
void Deliver(nolvik::ReceiveBuffer& buffer, bool tcp, std::string_view bytes) {
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (tcp) {
    buffer.StoreChunk(p, bytes.size());
  } else {
    buffer.Store(p, bytes.size());
  }
}

// Every conversion a typed reader or NolvikConvertReading may apply to the value.
void CheckConversions(const Request& r, const std::string& reply) {
  std::string value;
  // The expected prefix was found in the frame, so the reply text holds it.
  if (!nolvik::ValueOfReply(g_errors, r.command, r.expected, reply, value)) Fail("prefix lost");
  if (value.find('{') != std::string::npos) Fail("value text runs past a brace");
  const nolvik::ValueConversion conversions[] = {
      {ValueForm::kReal},           {ValueForm::kUnsigned, 0}, {ValueForm::kUnsigned, 2},
      {ValueForm::kSigned, 16},     {ValueForm::kByte, 10},    {ValueForm::kHexByte, 16},
      {ValueForm::kScaled, 16, 0.1}};
  for (const auto& c : conversions) {
    std::optional<double> number = nolvik::ConvertValue(value, c);
    if (number && !std::isfinite(*number)) Fail("converted value is not a finite number");
    double out = 1;
    const int ok = nolvik::ConvertReply(g_errors, r.command, r.expected, reply, c, out);
    if (ok != (number && !value.empty())) Fail("reply and value text converted differently");
    if (ok && out != *number) Fail("reply converted to another number than its value text");
    if (!ok && out != 0) Fail("failed conversion left a number");
  }
}

void CheckPing(const Bytes& receipt) {
  int32_t word = 0;
  std::string address;
  // A receipt that completed the wait holds a whole reply.
  if (!nolvik::DecodePingReply(g_errors, receipt, word, address))
    Fail("complete Ping reply not decoded");
  if (address.size() != 17) Fail("Ping address text is not 17 characters");
  for (size_t i = 2; i < address.size(); i += 3) {
    if (address[i] != '-') Fail("Ping address text is not hyphenated");
  }
}

void RunRequest(bool tcp, const Request& r, nvfuzz::Input& in) {
  nolvik::ReceiveBuffer buffer;
  std::string stream;
  Bytes copy;
  while (!in.empty()) {
    std::string_view receipt = in.Piece();
    if (receipt.empty()) continue;
    stream.append(receipt);
    Deliver(buffer, tcp, receipt);
    copy = buffer.Copy();
    if (!tcp && copy != Bytes(receipt.begin(), receipt.end())) Fail("datagram not stored whole");
    // The stream's cut frames are dropped, so the buffer ends as the stream does.
    if (tcp &&
        (copy.empty() || copy.back() != static_cast<uint8_t>(stream.back()) || copy.size() > 4096))
      Fail("stream buffer does not end with the latest byte");
    if (copy.size() > 2 && nolvik::ReceiptComplete(copy, r.expected, r.is_raw ? &r.raw : nullptr))
      break;  // the engine's wait ends here
  }

  g_errors.Set(0, "", "");
  std::string reply = "untouched";
  int ok = nolvik::EvaluateReceipt(g_errors, r.command, r.expected, r.is_raw ? &r.raw : nullptr,
                                   copy, reply);
  if (!ok) {
    int code = g_errors.Get().code;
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
  nolvik::ReceiveBuffer buffer;
  size_t pos = 0;
  while (pos < stream.size()) {
    size_t n = in.empty() ? stream.size() - pos : std::max<size_t>(1, in.Byte() % 16);
    n = std::min(n, stream.size() - pos);
    Deliver(buffer, true, std::string_view(stream).substr(pos, n));
    pos += n;
  }
  std::string reply;
  nolvik::EvaluateReceipt(g_errors, "VE", "", nullptr, buffer.Copy(), reply);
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
