/*
 * Checks the node, then hands a framed command or raw bytes to its drive's link, returning 1 when
 * the link took them and 0 with an error recorded otherwise. SendFrame judges the command before
 * it builds the frame, while SendRaw passes its bytes on as they are. Both meet in Deliver, which
 * looks the drive up once and keeps it alive through HandOver.
 */
#include "exchange/send.h"

#include <cerrno>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/host.h"
#include "protocol/frame.h"

namespace nolvik {
namespace {

int PortNotOpen() {
  RecordError(kErrPortNotOpen, "", msg::kPortNotOpen);
  return 0;
}

// Hands bytes to the drive's link; records a refusal or an exception.
int HandOver(uint16_t node, Drive* drive, const uint8_t* data, size_t length) {
  if (!drive) return PortNotOpen();
  auto send = [&] {
    int sent = drive->Send(data, length);
    // A negative result is recorded as a port that is not open; zero is a refusal, recorded with
    // the link's system error.
    if (sent < 0) return PortNotOpen();
    if (sent == 0) {
      RecordError(kErrException, "", Format(msg::kSendRefused, drive->LinkSystemError()));
      return 0;
    }
    return 1;
  };
  auto thrown = [&] {
    RecordError(kErrException, "",
                Format(msg::kSendException, drive->LinkErrorCode(), drive->LinkErrorText()));
    return 0;
  };
  if (!CatchAll(send, thrown)) return 0;
  Host().DataSent(node);
  return 1;
}

int Deliver(uint16_t node, const uint8_t* data, size_t length) {
  auto drive = Host().DriveOf(node);
  // Recorded before the hand-over, so bytes that are then refused, or whose send throws, still
  // count as the last sent.
  if (drive) drive->RecordSent(data, length);
  return HandOver(node, drive.get(), data, length);
}

}  // namespace

int SendFrame(uint16_t node, std::string_view command) {
  if (!Host().CheckNode(node)) return PortNotOpen();
  switch (CheckCommand(command)) {
    case CommandFault::kNone:
      break;
    case CommandFault::kEmpty:
      RecordError(kErrCommandEmpty, "", msg::kCommandEmpty);
      return 0;
    case CommandFault::kTooLong:
      RecordError(kErrException, "", Format(msg::kSendRefused, EMSGSIZE));
      return 0;
    case CommandFault::kBoundary:
      RecordError(kErrException, "", Format(msg::kSendRefused, EINVAL));
      return 0;
  }
  Bytes frame = CommandFrame(command);
  return Deliver(node, frame.data(), frame.size());
}

int SendRaw(uint16_t node, const uint8_t* data, size_t length) {
  if (!Host().CheckNode(node)) return PortNotOpen();
  return Deliver(node, data, length);
}

}  // namespace nolvik
