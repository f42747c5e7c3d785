#include "protocol/codec.h"

#include <algorithm>
#include <cstring>

#include "base/messages.h"
#include "base/text.h"

namespace nolvik {

// ---- the command frame ----

CommandFault CheckCommand(std::string_view command) {
  if (command.empty()) return CommandFault::kEmpty;
  if (command.size() > kMaxCommandText) return CommandFault::kTooLong;
  if (command.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
    return CommandFault::kBoundary;
  return CommandFault::kNone;
}

CommandFrame::CommandFrame(std::string_view command) {
  const size_t n = command.size() < kMaxCommandText ? command.size() : kMaxCommandText;
  data[0] = kHeaderLead;
  data[1] = kFrameHeader;
  std::memcpy(data + 2, command.data(), n);
  data[n + 2] = kFrameEnd;
  size = n + 3;
}

ByteView CommandFrame::bytes() const {
  return {data, size};
}

// ---- a stream receipt ----

namespace {

bool Unfinished(const StreamState& st) {
  return st.part != StreamState::Part::kBetween || st.header_zero;
}

}  // namespace

// One pass over the new bytes. A header is 0x00 and 0x07 (a frame) or 0x00 and 0x63 (a
// Ping reply). A frame ends at its carriage return; a header before it cuts the frame
// short, and the cut frame is dropped (a reply text never holds a zero byte). A Ping reply
// is binary: a 0x0D or a header inside its 12 bytes ends nothing.
void StoreChunk(Bytes& b, StreamState& st, const uint8_t* data, size_t length,
                std::vector<Bytes>* completed) {
  using Part = StreamState::Part;
  auto complete = [&] {
    if (completed)
      completed->emplace_back(b.begin() + static_cast<std::ptrdiff_t>(st.start), b.end());
    st.part = Part::kBetween;
  };
  if (!Unfinished(st)) {
    b.clear();
    st = {};
  }
  b.reserve(b.size() + length);
  for (const uint8_t* p = data; p != data + length; ++p) {
    const uint8_t c = *p;
    if (st.header_zero && (c == kFrameHeader || c == kPingHeader)) {
      size_t header = b.size() - 1;
      if (st.part == Part::kFrame) {
        // Only the header's 0x00 follows the cut frame, so this moves one byte.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(st.start),
                b.begin() + static_cast<std::ptrdiff_t>(header));
        header = st.start;
      }
      st.part = c == kFrameHeader ? Part::kFrame : Part::kPing;
      st.start = header;
      st.header_zero = false;
      b.push_back(c);
      continue;
    }
    b.push_back(c);
    switch (st.part) {
      case Part::kBetween:
        st.header_zero = c == kHeaderLead;
        break;
      case Part::kFrame:
        st.header_zero = c == kHeaderLead;
        if (c == kFrameEnd) complete();
        break;
      case Part::kPing:
        if (b.size() - st.start >= kPingReplyLength) complete();
        break;
    }
  }
  // Keep the latest bytes: a reply behind the junk ends the stream. An open frame or Ping
  // reply whose header goes is stray bytes from then on.
  if (b.size() <= kMaxReceipt) return;
  const size_t drop = b.size() - kMaxReceipt;
  b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(drop));
  if (st.part == Part::kBetween) return;
  if (st.start >= drop) {
    st.start -= drop;
  } else {
    if (st.part == Part::kPing) st.header_zero = false;
    st.part = Part::kBetween;
  }
}

// ---- judging a receipt ----

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// A header: 0x00 0x07 begins a frame, 0x00 0x63 a Ping reply.
bool HeaderAt(ByteView b, size_t i, uint8_t second) {
  return i + 1 < b.size() && b[i] == kHeaderLead && b[i + 1] == second;
}

bool Contains(ByteView b, size_t from, size_t to, std::string_view text) {
  if (text.empty()) return true;
  auto first = b.begin() + static_cast<std::ptrdiff_t>(from);
  auto last = b.begin() + static_cast<std::ptrdiff_t>(to);
  return std::search(first, last, text.begin(), text.end()) != last;
}

// A complete frame: the offset of its header and one past its carriage return.
struct Frame {
  size_t begin = kNone;
  size_t end = 0;
  explicit operator bool() const { return begin != kNone; }
};

// A busy or negative reply: the drive answered, just not with what was expected.
bool Refusal(ByteView b, const Frame& f) {
  return f.end - f.begin > 3 && (b[f.begin + 2] == '*' || b[f.begin + 2] == '?');
}

// The latest complete frame of the receipt that answers the attempt: it holds the expected
// text or is a refusal. Frames that hold neither are another command's late replies and
// are passed over. One pass: a frame ends at its carriage return, another header before
// it cuts it short and it is dropped (a reply text holds no zero byte); a Ping reply's 12
// binary bytes end no frame and begin none. Stray bytes between frames are skipped.
Frame LatestAnswer(ByteView b, std::string_view expected) {
  Frame answer;
  size_t open = kNone;
  for (size_t i = 0; i < b.size(); ++i) {
    if (HeaderAt(b, i, kFrameHeader)) {
      open = i++;
      continue;
    }
    if (HeaderAt(b, i, kPingHeader)) {
      open = kNone;
      i += kPingReplyLength - 1;
      continue;
    }
    if (b[i] != kFrameEnd || open == kNone) continue;
    Frame f{open, i + 1};
    open = kNone;
    if (Contains(b, f.begin, f.end, expected) || Refusal(b, f)) answer = f;
  }
  return answer;
}

// Where a raw reply begins: at its header when the request names one, else at once.
size_t RawReplyStart(ByteView b, const RawRequest& raw) {
  if (raw.reply_header == 0) return 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (HeaderAt(b, i, raw.reply_header)) return i;
  }
  return kNone;
}

bool RawComplete(ByteView b, const RawRequest& raw) {
  size_t start = RawReplyStart(b, raw);
  return start != kNone && b.size() - start >= static_cast<size_t>(raw.reply_length) + 2;
}

// The reply classes of a framed reply text.
int Classify(ErrorRecord& errors, std::string_view command, const std::string& text) {
  if (text == "%") return 1;
  if (text.empty() || (text.size() == 1 && text != "*")) {
    errors.Set(kErrIncorrectResponse, command, msg::kIncorrectResponse);
    return 0;
  }
  switch (text[0]) {
    case '%':
      return 1;
    case '*':
      errors.Set(kErrBusy, command, msg::kBusy);
      return 0;
    case '?':
      // The drive refused the command; its reply carries the reason.
      errors.Set(kErrIncorrectResponse, command, text);
      return 0;
    default:
      return 1;
  }
}

int Incorrect(ErrorRecord& errors, std::string_view command) {
  errors.Set(kErrIncorrectResponse, command, msg::kIncorrectResponse);
  return 0;
}

}  // namespace

bool ReceiptComplete(ByteView receipt, std::string_view expected, const RawRequest* raw) {
  if (raw) return RawComplete(receipt, *raw);
  // A refusal ends the wait at once: waiting for an expected text it cannot hold would
  // only turn "busy" into "incorrect response" twice the time-out later.
  return static_cast<bool>(LatestAnswer(receipt, expected));
}

int EvaluateReceipt(ErrorRecord& errors, std::string_view command, std::string_view expected,
                    const RawRequest* raw, ByteView receipt, std::string& reply, bool readable) {
  if (receipt.empty() && readable) {
    errors.Set(kErrNoResponse, command, msg::kNoResponse);
    return 0;
  }
  if (!readable) {
    reply.clear();
    return Incorrect(errors, command);
  }
  if (raw) {
    reply.clear();
    return RawComplete(receipt, *raw) ? 1 : Incorrect(errors, command);
  }
  if (Frame f = LatestAnswer(receipt, expected)) {
    reply.assign(receipt.begin() + static_cast<std::ptrdiff_t>(f.begin) + 2,
                 receipt.begin() + static_cast<std::ptrdiff_t>(f.end) - 1);
    return Classify(errors, command, reply);
  }
  // Another command's reply keeps the reply text as it was; a cut one empties it.
  if (!Contains(receipt, 0, receipt.size(), expected)) return Incorrect(errors, command);
  reply.clear();
  return Incorrect(errors, command);
}

int DecodePingReply(ErrorRecord& errors, ByteView receipt, int32_t& word, std::string& address) {
  size_t h = 0;
  while (receipt.size() - h >= 2 && !HeaderAt(receipt, h, kPingHeader)) ++h;
  size_t n = receipt.size() - h;
  if (n == 0) {
    errors.Set(kErrNoResponse, "", msg::kNoResponse);
    return 0;
  }
  if (n < kPingReplyLength) return Incorrect(errors, "");
  const uint8_t* p = receipt.data() + h;
  word = static_cast<int32_t>((uint32_t{p[2]} << 24) | (uint32_t{p[3]} << 16) |
                              (uint32_t{p[4]} << 8) | uint32_t{p[5]});
  address = Format("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", p[6], p[7], p[8], p[9], p[10], p[11]);
  return 1;
}

// ---- the value in a reply text ----

int ValueOfReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 const std::string& reply, std::string& value) {
  size_t at = reply.find(prefix);
  if (at == std::string::npos) {
    errors.Set(kErrIncorrectResponse, query, reply);
    return 0;
  }
  size_t from = at + prefix.size();
  size_t brace = reply.find('{', from);
  value.assign(reply, from, brace == std::string::npos ? std::string::npos : brace - from);
  return 1;
}

double ScaledReading(std::string_view value, double factor) {
  int32_t v = static_cast<int32_t>(ParseUnsigned(value, 16));
  if (v > 32767) v -= 65536;
  return static_cast<double>(v) * factor;
}

namespace {

int Fail(ErrorRecord& errors, int code, std::string_view query, std::string_view description,
         double& out) {
  errors.Set(code, query, description);
  out = 0;
  return 0;
}

}  // namespace

std::optional<double> ConvertValue(const std::string& value, const ValueConversion& c) {
  switch (c.form) {
    case ValueForm::kReal:
      return ParseReal(value);
    case ValueForm::kUnsigned:
      return ParseUnsigned(value, c.base);
    case ValueForm::kSigned:
      return static_cast<int32_t>(ParseUnsigned(value, c.base));
    case ValueForm::kByte:
      return static_cast<uint8_t>(ParseUnsigned(value, c.base));
    case ValueForm::kHexByte:
      return static_cast<uint8_t>(ParseUnsigned(value, 16));
    case ValueForm::kScaled:
      return ScaledReading(value, c.factor);
  }
  return 0.0;
}

int ConvertReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 std::string_view reply, const ValueConversion& conversion, double& out) {
  if (reply.empty()) return Fail(errors, kErrNoResponse, query, msg::kNoResponse, out);
  // The reply classes the exchange applies before a reader sees the reply.
  if (reply[0] == '*') return Fail(errors, kErrBusy, query, msg::kBusy, out);
  if (reply[0] == '?') {
    std::string_view description = reply.size() > 1 ? reply : msg::kIncorrectResponse;
    return Fail(errors, kErrIncorrectResponse, query, description, out);
  }
  if (reply.find(prefix) == std::string_view::npos)
    return Fail(errors, kErrIncorrectResponse, query, msg::kIncorrectResponse, out);
  std::string value;
  (void)ValueOfReply(errors, query, prefix, std::string(reply), value);
  if (value.empty()) return Fail(errors, kErrNoResponse, query, msg::kNoResponse, out);
  const std::optional<double> number = ConvertValue(value, conversion);
  if (!number) return Fail(errors, kErrIncorrectResponse, query, msg::kIncorrectResponse, out);
  out = *number;
  return 1;
}

}  // namespace nolvik
