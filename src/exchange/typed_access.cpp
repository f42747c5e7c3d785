/*
 * Runs commands and queries on a node's drive and turns the reply text into integers, bytes or
 * reals. Framed commands all go through RetryOn, which runs the attempts and turns an exception
 * into a recorded error. The number readers build on that in layers: Connected finds and checks
 * the drive, ValueOn takes the value out of the reply, NumberTextOn rejects an empty one, and the
 * public function converts it. They return 1 on success and 0 on failure, but differ in what a
 * failure leaves in the output.
 */
#include "exchange/typed_access.h"

#include <cerrno>
#include <memory>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/attempt.h"
#include "protocol/reply_value.h"
#include "protocol/value_text.h"

namespace nolvik {
namespace {

int PortNotOpen(ExchangeContext& cx, std::string_view command) {
  cx.Fail(kErrPortNotOpen, command, msg::kPortNotOpen);
  return 0;
}

int Retries(const ExchangeContext& cx) {
  return cx.settings.retries.load(std::memory_order_relaxed);
}

// The attempts of one framed command on `drive` (null: none connected).
int RetryOn(ExchangeContext& cx, Drive* drive, std::string_view command, std::string_view expected,
            std::string& reply) {
  // A null drive is passed on to Attempts rather than refused here. The retry count is read once
  // per command, so a later change to the setting does not alter the count handed over.
  auto run = [&] {
    Attempts attempts(cx, drive, {command, expected, nullptr}, reply, Retries(cx));
    return Execute(attempts);
  };
  return CatchAll(run, [&] {
    cx.Fail(kErrException, "", Format(msg::kExecuteVexlException, errno));
    return 0;
  });
}

// The node's drive after the connection check; null, with 101 against `command` recorded,
// when it is not connected.
std::shared_ptr<Drive> Connected(ExchangeContext& cx, uint16_t node, std::string_view command) {
  std::shared_ptr<Drive> drive = cx.drives.Find(node);
  // Check may reconnect the drive before it answers. The caller gets shared ownership, which keeps
  // the drive alive for the whole exchange.
  if (drive && cx.drives.Check(*drive)) return drive;
  PortNotOpen(cx, command);
  return nullptr;
}

int ValueOn(ExchangeContext& cx, Drive& drive, std::string_view query, std::string_view prefix,
            std::string& value) {
  std::string reply;
  // The prefix serves twice: as the text the attempts expect in the reply, and to find the value
  // in it.
  if (!RetryOn(cx, &drive, query, prefix, reply)) return 0;
  return ValueOfReply(cx.errors, query, prefix, reply, value);
}

// QueryValue, and an empty value text counts as no answer: what the number readers share.
int NumberTextOn(ExchangeContext& cx, Drive& drive, std::string_view query, std::string_view prefix,
                 std::string& value) {
  if (!ValueOn(cx, drive, query, prefix, value)) return 0;
  if (!value.empty()) return 1;
  // The exchange itself succeeded here, so no failure has been recorded yet for the empty value.
  cx.Fail(kErrNoResponse, query, msg::kNoResponse);
  return 0;
}

int NumberText(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
               std::string& value) {
  auto drive = Connected(cx, node, query);
  return drive && NumberTextOn(cx, *drive, query, prefix, value);
}

}  // namespace

int ExecuteWithRetry(ExchangeContext& cx, uint16_t node, std::string_view command,
                     std::string_view expected, std::string& reply) {
  // The temporary shared_ptr lives until the full expression ends, so the drive outlasts every
  // attempt. No connection check is made at this level.
  return RetryOn(cx, cx.drives.Find(node).get(), command, expected, reply);
}

// Makes a single attempt whatever the retry setting says. The receipt is handed out on failure
// too, so the caller can see what did arrive.
int ExecuteRaw(ExchangeContext& cx, uint16_t node, const RawRequest& request, Receipt& receipt) {
  std::shared_ptr<Drive> drive = cx.drives.Find(node);
  std::string reply;
  Attempts attempts(cx, drive.get(), {"", "", &request}, reply, 1);
  const int result = Execute(attempts);
  receipt = attempts.receipt();
  return result;
}

// For callers that need only the outcome: the reply text is dropped.
int ExecuteAndCheck(ExchangeContext& cx, uint16_t node, std::string_view command,
                    std::string_view expected) {
  std::string reply;
  return ExecuteWithRetry(cx, node, command, expected, reply);
}

// Checks the connection once before the attempts, so nothing is sent to a node that is not
// connected; that failure is recorded against an empty command.
int ExecuteGuarded(ExchangeContext& cx, uint16_t node, std::string_view command) {
  auto drive = Connected(cx, node, "");
  if (!drive) return 0;
  std::string reply;
  return RetryOn(cx, drive.get(), command, "%", reply);
}

int QueryValue(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
               std::string& value) {
  auto drive = Connected(cx, node, query);
  return drive && ValueOn(cx, *drive, query, prefix, value);
}

int QueryInteger(ExchangeContext& cx, uint16_t node, std::string_view query,
                 std::string_view prefix, uint32_t* out, int base) {
  if (!out) return 0;
  *out = 0;
  std::string value;
  // The output was zeroed beforehand, so a failed query leaves 0 in it, not the caller's old
  // value.
  if (!NumberText(cx, node, query, prefix, value)) return 0;
  *out = static_cast<uint32_t>(*ConvertValue(value, {ValueForm::kUnsigned, base}));
  return 1;
}

// Keeps the low eight bits only: a reply value of 300 is stored as 44 and still returns 1. A
// failed query stores 0.
int QueryByte(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
              uint8_t* out, int base) {
  if (!out) return 0;
  uint32_t v = 0;
  int result = QueryInteger(cx, node, query, prefix, &v, base);
  *out = static_cast<uint8_t>(v);
  return result;
}

int QueryHexInteger(ExchangeContext& cx, uint16_t node, std::string_view query,
                    std::string_view prefix, int32_t* out) {
  if (!out) return 0;
  // Unlike QueryInteger's, the output stays as it was when the node is not open.
  auto drive = Connected(cx, node, query);
  if (!drive) return 0;
  std::string value;
  const int result = NumberTextOn(cx, *drive, query, prefix, value);
  *out = result ? static_cast<int32_t>(*ConvertValue(value, {ValueForm::kSigned, 16})) : 0;
  return result;
}

// Since v starts at 0, a node that is not open stores 0 here, although QueryHexInteger leaves its
// own output alone in that case. A value of -1 is stored as 255.
int QueryHexByte(ExchangeContext& cx, uint16_t node, std::string_view query,
                 std::string_view prefix, uint8_t* out) {
  if (!out) return 0;
  int32_t v = 0;
  int result = QueryHexInteger(cx, node, query, prefix, &v);
  *out = static_cast<uint8_t>(v);
  return result;
}

// The output is written only on success. Text that does not convert is recorded as an incorrect
// response, apart from the empty text that NumberText has already turned away.
int QueryReal(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
              double* out) {
  if (!out) return 0;
  std::string value;
  if (!NumberText(cx, node, query, prefix, value)) return 0;
  std::optional<double> real = ConvertValue(value, {ValueForm::kReal});
  if (!real) {
    cx.Fail(kErrIncorrectResponse, query, msg::kIncorrectResponse);
    return 0;
  }
  *out = *real;
  return 1;
}

// As in QueryReal, a failure leaves the output as it was. The factor is applied by the conversion,
// which is given base 16.
int QueryScaled(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
                double* out, double factor) {
  if (!out) return 0;
  std::string value;
  if (!NumberText(cx, node, query, prefix, value)) return 0;
  *out = *ConvertValue(value, {ValueForm::kScaled, 16, factor});
  return 1;
}

}  // namespace nolvik
