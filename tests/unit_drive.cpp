// The drive object without sockets: its link's events as the link delivers them, turned
// into the connection flag, the receive buffer and the reports upward; and the drive set's
// guard against an Open appending after a Close.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drive/drive.h"

namespace {

using nolvik::Arrival;
using nolvik::Drive;
using nolvik::LinkKind;

struct Counted : nolvik::DriveEvents {
  int connected = 0;
  int closed = 0;
  int received = 0;
  void DriveConnected(Drive&) override { ++connected; }
  void DriveClosed(Drive&) override { ++closed; }
  void DriveReceived(Drive&, const uint8_t*, size_t) override { ++received; }
};

const uint8_t kReply[] = {0x00, 0x07, '%', 0x0D};

std::string Text(const nolvik::Bytes& b) {
  return std::string(b.begin(), b.end());
}

class DriveEvents : public ::testing::Test {
 protected:
  std::shared_ptr<Drive> Make(LinkKind kind) {
    return std::make_shared<Drive>(0, "127.0.0.1", kind, events);
  }
  Counted events;
};

TEST_F(DriveEvents, TcpLinkEventsSetTheFlagAndReportOnlyRealChanges) {
  auto drive = Make(LinkKind::kTcp);
  EXPECT_EQ(drive->Connected(), 0);
  // A close while the connection was not up reports nothing.
  drive->LinkClosed();
  EXPECT_EQ(events.closed, 0);
  drive->LinkConnected();
  EXPECT_EQ(drive->Connected(), 1);
  EXPECT_EQ(events.connected, 1);
  // One report per frame the stream completes, not per chunk.
  drive->LinkReceived(kReply, 2, Arrival::kChunk);
  EXPECT_EQ(events.received, 0);
  drive->LinkReceived(kReply + 2, 2, Arrival::kChunk);
  EXPECT_EQ(Text(drive->receipts().Copy()), std::string("\x00\x07%\r", 4));
  EXPECT_EQ(events.received, 1);
  drive->LinkReceived(kReply, 0, Arrival::kChunk);  // nothing came: no report
  EXPECT_EQ(events.received, 1);
  drive->LinkClosed();
  drive->LinkClosed();
  EXPECT_EQ(drive->Connected(), 0);
  EXPECT_EQ(events.closed, 1);
}

TEST_F(DriveEvents, UdpLinkEventsReplaceTheReceiptAndReportEveryClose) {
  auto drive = Make(LinkKind::kUdp);
  drive->LinkConnected();
  EXPECT_EQ(drive->Connected(), 1);
  EXPECT_EQ(events.connected, 0);  // the connect callback is a TCP event
  drive->LinkReceived(kReply, 2, Arrival::kDatagram);
  drive->LinkReceived(kReply, 4, Arrival::kDatagram);
  EXPECT_EQ(Text(drive->receipts().Copy()), std::string("\x00\x07%\r", 4));
  EXPECT_EQ(events.received, 2);
  // The start of a datagram too long to read is an answer, but no valid reply.
  drive->LinkReceived(kReply, 3, Arrival::kCutDatagram);
  bool too_long = false;
  EXPECT_EQ(Text(drive->receipts().Copy(&too_long)), std::string("\x00\x07%", 3));
  EXPECT_TRUE(too_long);
  EXPECT_EQ(events.received, 3);
  drive->LinkClosed();
  drive->LinkClosed();
  EXPECT_EQ(drive->Connected(), 0);
  EXPECT_EQ(events.closed, 2);
}

TEST_F(DriveEvents, AReleasedLinkRefusesSendsAndKeepsTheBuffers) {
  auto drive = Make(LinkKind::kUdp);
  // Never started: no link to send on.
  EXPECT_EQ(drive->Send(kReply, sizeof kReply), -1);
  EXPECT_TRUE(drive->HasLink());
  drive->RecordSent(kReply, sizeof kReply);
  drive->LinkReceived(kReply, 4, Arrival::kDatagram);
  drive->StopLink();
  EXPECT_FALSE(drive->HasLink());
  EXPECT_EQ(drive->Send(kReply, sizeof kReply), -1);
  EXPECT_EQ(drive->HoldLink().ReceivePending(), 0);
  // Retired for good: nothing starts it again.
  EXPECT_EQ(drive->StartUdp(0), 0);
  EXPECT_FALSE(drive->HasLink());
  EXPECT_EQ(Text(drive->LastSent()), std::string("\x00\x07%\r", 4));
  EXPECT_EQ(Text(drive->receipts().Copy()), std::string("\x00\x07%\r", 4));
}

TEST_F(DriveEvents, TheDriveSetRefusesAnAppendAfterAStop) {
  nolvik::DriveSet set;
  uint64_t stops = set.Stops();
  ASSERT_TRUE(set.AppendUnlessStopped(Make(LinkKind::kTcp), stops));
  set.Get(0)->SetConnected(1);
  EXPECT_EQ(set.Connected(0), 1);
  EXPECT_EQ(set.Connected(1), 0);  // a node without a drive is not connected
  int stopped = 0;
  set.Stop([&](Drive&) { ++stopped; });
  EXPECT_EQ(stopped, 1);
  // An Open that began before the stop would put its next drive at a wrong node.
  EXPECT_FALSE(set.AppendUnlessStopped(Make(LinkKind::kTcp), stops));
  EXPECT_EQ(set.Count(), 1u);
  set.ClearConnected();
  EXPECT_EQ(set.Connected(0), 0);
}

}  // namespace
