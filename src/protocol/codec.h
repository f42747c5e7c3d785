// The drive's command language as bytes and texts: the command frame on the way out, a
// receipt as stream chunks build it up, whether a receipt answers an attempt and what it
// says, and the value in a reply text as a number. Pure functions, without sockets or
// clocks; failures go into the ErrorRecord passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error_record.h"

namespace nolvik {

// ---- the command frame: 0x00 0x07, the command text, 0x0D ----

// The bytes that frame the protocol: kHeaderLead and a second byte begin a frame
// (kFrameHeader) or a Ping reply (kPingHeader); kFrameEnd ends a frame. A Ping reply is
// kPingReplyLength bytes, its header included, and binary throughout.
inline constexpr uint8_t kHeaderLead = 0x00;
inline constexpr uint8_t kFrameHeader = 0x07;
inline constexpr uint8_t kPingHeader = 0x63;
inline constexpr uint8_t kFrameEnd = 0x0D;
inline constexpr size_t kPingReplyLength = 12;

inline constexpr size_t kMaxFrame = 1500;
inline constexpr size_t kMaxCommandText = kMaxFrame - 3;

enum class CommandFault {
  kNone,
  kEmpty,
  kTooLong,   // never cut a command: a shortened one could mean something else
  kBoundary,  // holds a carriage return or a zero byte
};

// Whether `command` can go out as one frame. A carriage return would end the command early
// at the drive, a zero byte could start a frame header: either way the rest would reach the
// drive as a command of its own.
CommandFault CheckCommand(std::string_view command);

// The frame of a command that passed CheckCommand, built where it is sent from: a round trip
// allocates nothing.
struct CommandFrame {
  explicit CommandFrame(std::string_view command);
  ByteView bytes() const;
  uint8_t data[kMaxFrame];
  size_t size = 0;
};

// ---- a stream receipt: frames whole, a frame cut short by the next header dropped ----

// The most a receipt keeps: a reply frame is at most 1500 bytes, and a datagram of more
// than this is no valid reply. A drive that streams junk without a frame end would
// otherwise grow the buffer, and the scan of every chunk, without bound.
inline constexpr size_t kMaxReceipt = 4096;

// Where a stream receipt stands after its last byte, so that the next chunk goes on from
// there without reading the receipt again.
struct StreamState {
  enum class Part : uint8_t { kBetween, kFrame, kPing };
  Part part = Part::kBetween;
  size_t start = 0;          // offset of the open frame or Ping reply
  bool header_zero = false;  // the last byte is a 0x00 that may begin a header
};

// A stream chunk continues an unfinished frame in `buffer` or starts a new receipt. The
// buffer keeps the receipt's frames whole and drops a frame cut short by the next header;
// the cost is linear in the bytes stored. `state` belongs to `buffer` and is reset with it.
// Each frame or Ping reply the chunk completes is appended to `completed`, when given.
void StoreChunk(Bytes& buffer, StreamState& state, const uint8_t* data, size_t length,
                std::vector<Bytes>* completed = nullptr);

// ---- judging a receipt: whether an attempt's wait is over, and what the receipt says ----

// A raw request sent unframed; the attempt completes once `reply_length` + 2 bytes came,
// counted from the reply's header 0x00 `reply_header` when one is named (stray bytes in
// front of it do not count).
struct RawRequest {
  const uint8_t* data = nullptr;
  size_t length = 0;
  int reply_length = 0;
  uint8_t reply_header = 0;
};

// True once the receipt completes the attempt: for a framed command (raw == nullptr) a
// whole frame holding `expected` or a busy or negative reply, for a raw request enough
// bytes. A receipt may hold several frames; the latest that answers is the one judged.
bool ReceiptComplete(ByteView receipt, std::string_view expected, const RawRequest* raw);

// The outcome of an attempt whose wait ended with `receipt`: 1, or 0 with the cause
// recorded in `errors` against `command`. `reply` gets the reply text where the reply classes say
// so. A receipt that is not `readable` (the start of a datagram too long to read) is an
// answer but no valid reply: 103, the reply text emptied.
int EvaluateReceipt(ErrorRecord& errors, std::string_view command, std::string_view expected,
                    const RawRequest* raw, ByteView receipt, std::string& reply,
                    bool readable = true);

// A Ping reply: the word of bytes 2 to 5 and the six bytes after it as text
// ("00-1A-2B-3C-4D-5E"); bytes in front of the 0x00 0x63 header are skipped. 0, with the
// cause recorded and nothing written, for a receipt that holds no whole reply.
int DecodePingReply(ErrorRecord& errors, ByteView receipt, int32_t& word, std::string& address);

// ---- the value in a reply text ----

// Stores the text after the first `prefix` in `reply`, up to the first "{" that follows,
// and returns 1; without the prefix records 103 in `errors` against `query` with the reply as its
// description and returns 0, leaving `value` as it was.
int ValueOfReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 const std::string& reply, std::string& value);

// A 16-bit two's-complement hex reading times `factor`.
double ScaledReading(std::string_view value, double factor);

// How the value text after the prefix becomes a number.
enum class ValueForm {
  kReal,      // the decimal form ParseReal reads
  kUnsigned,  // unsigned 32-bit in `base`
  kSigned,    // unsigned 32-bit in `base`, its pattern taken as signed
  kByte,      // the low 8 bits of kUnsigned
  kHexByte,   // the low 8 bits of the base-16 pattern
  kScaled,    // base 16 as a signed 16-bit number, times `factor`
};

struct ValueConversion {
  ValueForm form = ValueForm::kReal;
  int base = 10;
  double factor = 1;
};

// The value text converted as `conversion` says; none for a real that ParseReal cannot read.
// The one conversion of the typed readers, and of a reply text that a tool which ran the
// query itself hands back to the library to read.
std::optional<double> ConvertValue(const std::string& value, const ValueConversion& conversion);

// Judges `reply` as the answer to `query` whose value follows `prefix`, and converts the value:
// 1 and `out`; otherwise 0, `out` 0 and the cause in `errors` as the exchange and the reader
// would record it: 102 for no reply or an empty value, 112 for a busy reply, 103 for a refusal
// (with the reply as its description), a reply without the prefix or a real too large.
int ConvertReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 std::string_view reply, const ValueConversion& conversion, double& out);

}  // namespace nolvik
