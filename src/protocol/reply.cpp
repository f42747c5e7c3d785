#include "protocol/reply.h"

#include <algorithm>

#include "base/messages.h"
#include "base/text.h"

namespace nolvik {
namespace {

constexpr size_t kPingDecodedLength = 12;

// Offset of the reply header 0x00 0x07; stray bytes in front of it are skipped.
size_t HeaderOffset(const Bytes& b) {
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0x00 && b[i + 1] == 0x07) return i;
  }
  return 0;
}

bool Contains(const Bytes& b, size_t from, std::string_view text) {
  if (text.empty()) return true;
  return std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), text.begin(),
                     text.end()) != b.end();
}

bool WholeFrame(const Bytes& b, size_t h) {
  return b.size() - h > 2 && b[h] == 0x00 && b[h + 1] == 0x07 && b.back() == 0x0D;
}

// A busy or negative reply: the drive answered, just not with what was expected.
bool Refusal(const Bytes& b, size_t h) {
  return b[h + 2] == '*' || b[h + 2] == '?';
}

bool RawComplete(const Bytes& b, const RawRequest& raw) {
  return b.size() >= static_cast<size_t>(raw.reply_length) + 2;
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

bool ReceiptComplete(const Bytes& receipt, std::string_view expected, const RawRequest* raw) {
  if (raw) return RawComplete(receipt, *raw);
  size_t h = HeaderOffset(receipt);
  if (!WholeFrame(receipt, h)) return false;
  // A refusal ends the wait at once: waiting for an expected text it cannot hold would
  // only turn "busy" into "incorrect response" twice the time-out later.
  return Contains(receipt, h, expected) || Refusal(receipt, h);
}

int EvaluateReceipt(ErrorRecord& errors, std::string_view command, std::string_view expected,
                    const RawRequest* raw, const Bytes& receipt, std::string& reply) {
  if (receipt.empty()) {
    errors.Set(kErrNoResponse, command, msg::kNoResponse);
    return 0;
  }
  size_t h = raw ? 0 : HeaderOffset(receipt);
  bool refusal = !raw && WholeFrame(receipt, h) && Refusal(receipt, h);
  if (!refusal && !Contains(receipt, h, expected)) return Incorrect(errors, command);
  if (raw) {
    reply.clear();
    return RawComplete(receipt, *raw) ? 1 : Incorrect(errors, command);
  }
  if (!WholeFrame(receipt, h)) {
    reply.clear();
    return Incorrect(errors, command);
  }
  reply.assign(receipt.begin() + static_cast<std::ptrdiff_t>(h) + 2, receipt.end() - 1);
  return Classify(errors, command, reply);
}

int DecodePingReply(ErrorRecord& errors, const Bytes& receipt, int32_t& word,
                    std::string& address) {
  size_t h = 0;
  while (receipt.size() - h >= 2 && !(receipt[h] == 0x00 && receipt[h + 1] == 0x63)) ++h;
  size_t n = receipt.size() - h;
  if (n == 0) {
    errors.Set(kErrNoResponse, "", msg::kNoResponse);
    return 0;
  }
  if (n < kPingDecodedLength) return Incorrect(errors, "");
  const uint8_t* p = receipt.data() + h;
  word = static_cast<int32_t>((uint32_t{p[2]} << 24) | (uint32_t{p[3]} << 16) |
                              (uint32_t{p[4]} << 8) | uint32_t{p[5]});
  address = Format("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", p[6], p[7], p[8], p[9], p[10], p[11]);
  return 1;
}

}  // namespace nolvik
