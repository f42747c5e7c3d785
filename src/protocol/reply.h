// Reading a drive's receipt: whether an attempt's wait is over, and what the final
// receipt says. The engine's wait and classification, without sockets or clocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error_record.h"

namespace nolvik {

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

}  // namespace nolvik
