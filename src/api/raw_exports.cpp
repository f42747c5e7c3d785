// Raw commands and diagnostics: send without waiting, execute with the reply text, Ping,
// wake-up, and the records of the last frames sent and received.
#include <algorithm>
#include <cstring>

#include "api/guarded.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/text_block.h"
#include "exchange/attempt.h"
#include "library/callbacks.h"
#include "library/exchange.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"
#include "protocol/codec.h"

using namespace nolvik;

namespace {

constexpr uint8_t kPingRequest[] = {kHeaderLead, kPingHeader};
constexpr uint8_t kWakeUpRequest[] = {0x00, 0x5F, 0x01};

// The node's latest receipt; empty for a node without a drive.
Bytes LatestReceipt(uint16_t node) {
  auto drive = App().drives.Get(node - 1u);
  return drive ? drive->receipts().Copy() : Bytes{};
}

int FillRecord(const Bytes& b, NolvikCommandRecord* record) {
  size_t from = 0;
  size_t n = std::min(b.size(), sizeof record->data);
  if (b.size() >= 2 && b[0] == kHeaderLead && b[1] == kFrameHeader) {
    from = 2;
    n = std::min(b.size() - 2, sizeof record->data - 2);
  }
  if (n > 0) std::memcpy(record->data, b.data() + from, n);
  record->length = static_cast<int32_t>(n);
  return 1;
}

}  // namespace

int32_t SendVexlCommand(int32_t node, const char* command) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // The node check may reconnect a dropped TCP drive before the send.
    auto drive = App().exchange_drives.Find(static_cast<uint16_t>(node));
    if (!drive || !App().exchange_drives.Check(*drive)) {
      SetLastError(kErrPortNotOpen, "", msg::kPortNotOpen);
      return 0;
    }
    return SendFrame(Exchange(), *drive, command ? command : "");
  });
}

int32_t ExecuteVexlCommand(uint16_t node, const char* command, char** reply) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!reply) return 0;
    std::string text;
    int result = ExecuteWithRetry(nolvik::Exchange(), node, command ? command : "", "", text);
    *reply = NewTextBlock(text);
    return result;
  });
}

int32_t Ping(uint16_t node, int32_t* word, char** address) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!word || !address) return 0;
    // Whole at kPingReplyLength: its header, the word and the six address bytes.
    RawRequest request{kPingRequest, sizeof kPingRequest, static_cast<int>(kPingReplyLength) - 2,
                       kPingHeader};
    // The reply that completed the wait is decoded: bytes after it, in a later receipt,
    // must not replace it.
    Receipt receipt;
    if (!ExecuteRaw(nolvik::Exchange(), node, request, receipt)) return 0;
    int32_t decoded = 0;
    std::string text;
    if (!DecodePingReply(App().errors, receipt.bytes(), decoded, text)) return 0;
    *word = decoded;
    *address = NewTextBlock(text);
    return 1;
  });
}

int32_t WakeUp(uint16_t node) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    Receipt ignored;
    RawRequest request{kWakeUpRequest, sizeof kWakeUpRequest, 0};
    return ExecuteRaw(nolvik::Exchange(), node, request, ignored);
  });
}

void ClearInputBuffer(uint16_t node) {
  if (auto drive = App().drives.Get(node - 1u)) drive->receipts().Clear();
}

int32_t GetLastCommandSent(uint16_t node, NolvikCommandRecord* record) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!record) return 0;
    auto drive = App().drives.Get(node - 1u);
    return FillRecord(drive ? drive->LastSent() : Bytes{}, record);
  });
}

int32_t GetLastCommandReceived(uint16_t node, NolvikCommandRecord* record) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!record) return 0;
    // Inside a data-received callback: the receipt it announces, whatever came since.
    if (const Bytes* announced = HostCallbacks::AnnouncedReceipt(node))
      return FillRecord(*announced, record);
    return FillRecord(LatestReceipt(node), record);
  });
}
