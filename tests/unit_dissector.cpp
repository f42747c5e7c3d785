// The Wireshark dissector tools/wireshark/vexl.lua, run by tshark in two passes on captures
// the library's own writer makes: every field, the pairing of requests and replies with the
// reply time, and the notes on requests without reply, cut frames and stray bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/traffic_capture.h"
#include "support/temp_dir.h"
#include "support/tshark.h"

namespace fs = std::filesystem;
using namespace nolvik::capture;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Addresses are plain numbers with the first octet in the top byte, so 0x7F000001 is 127.0.0.1.
// The first two tests set no port preference, so the drive ends must use ports the dissector takes
// by default.
const Endpoint kUdpHost{0x7F000001, 7777};
const Endpoint kUdpDrive{0x7F000002, 7775};
const Endpoint kTcpHost{0x7F000001, 40001};
const Endpoint kTcpDrive{0x7F000003, 7776};

// The fields each packet's row shows; several messages in one packet give values joined by
// commas.
const std::vector<std::string> kFields = {
    "vexl.kind",     "vexl.code",      "vexl.param",       "vexl.class",      "vexl.negative",
    "vexl.value",    "vexl.ping.word", "vexl.ping.bytes",  "vexl.request_in", "vexl.response_in",
    "vexl.no_reply", "vexl.cut",       "vexl.stray_bytes", "vexl.unsolicited"};

// Each test gets its own directory and capture. Packets are numbered in the order the test records
// them, and the expected rows rely on those numbers. Read ends the recording, so it comes after
// the last packet.
class DissectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here makes gtest skip the test body, so no test records into a capture that
    // did not start.
    ASSERT_TRUE(dir_.made());
    file_ = (dir_.path() / "vexl.pcapng").string();
    ASSERT_EQ(capture_.Start(file_), 0);
  }

  // Records one datagram, and so one frame. The order of the two endpoints gives the direction.
  void Udp(bool from_host, const std::string& bytes) {
    // A pause first, so each reply time is clearly above zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (from_host) {
      capture_.Udp(kUdpHost, kUdpDrive, data, bytes.size());
    } else {
      capture_.Udp(kUdpDrive, kUdpHost, data, bytes.size());
    }
  }
  // The endpoints keep their order here and from_host carries the direction. The host end is fixed
  // to kTcpHost, so a second connection has to call TcpData itself.
  void Tcp(bool from_host, const std::string& bytes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    capture_.TcpData(kTcpHost, kTcpDrive, from_host, reinterpret_cast<const uint8_t*>(bytes.data()),
                     bytes.size());
  }
  // Returns one row per packet that passes the filter. The frame number goes in front, so
  // kFields[i] is found in column i + 1.
  Rows Read(const std::string& filter) {
    capture_.Stop();
    std::vector<std::string> fields = {"frame.number"};
    fields.insert(fields.end(), kFields.begin(), kFields.end());
    return nvtest::Fields(file_, fields, filter);
  }

  // Members are destroyed in reverse order of declaration, so dir_ must stay declared before
  // capture_.
  nvtest::TempDir dir_{"nolvik-unit-dissector"};  // goes after the capture has stopped
  std::string file_;
  TrafficCapture capture_;
};

// The length is explicit because the frames start with a zero byte, where a string built from the
// pointer alone would end. n leaves out the literal's own terminator: 00 07 A C and the carriage
// return make 5.
std::string B(const char* bytes, size_t n) {
  return std::string(bytes, n);
}

void ExpectRows(const Rows& rows, const Rows& want) {
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("frame " + rows[i][0]);
    ASSERT_EQ(rows[i].size(), kFields.size() + 1);
    // Only the columns given in the wanted row are compared, so a short row leaves its tail
    // unchecked. A row of 11 entries ends at response_in and says nothing about the four notes;
    // one of 12 also checks no_reply. A wanted row must not exceed the 15 columns asserted above.
    for (size_t f = 0; f < want[i].size(); ++f) {
      EXPECT_EQ(rows[i][f], want[i][f]) << (f == 0 ? "frame.number" : kFields[f - 1]);
    }
  }
}

// After the two leading bytes, 00 01 00 00 is shown as the word 0x00010000, high byte first, and
// the last six as 00-1a-2b-3c-4d-5e.
const std::string kPingReply = B("\x00\x63\x00\x01\x00\x00\x00\x1A\x2B\x3C\x4D\x5E", 12);

// The nth call is frame n, so adding or removing a packet shifts every later number, including
// those in the request_in and response_in columns.
TEST_F(DissectorTest, UdpCommandsRepliesPingAndWakeUp) {
  // The literal is split after \x07 because a hex escape takes in all hex digits that follow, and
  // the A and C of the command would become part of it.
  Udp(true, B("\x00\x07"
              "AC25.000\r",
              11));
  Udp(false, B("\x00\x07%\r", 4));
  Udp(true, B("\x00\x07"
              "AC\r",
              5));
  Udp(false, B("\x00\x07"
               "AC=25.000\r",
               12));
  Udp(true, B("\x00\x07"
              "FL100\r",
              8));
  Udp(false, B("\x00\x07*\r", 4));
  Udp(true, B("\x00\x07"
              "XX\r",
              5));
  Udp(false, B("\x00\x07?4\r", 5));
  Udp(true, B("\x00\x07"
              "VE\r",
              5));  // never answered: the next request takes the reply
  Udp(true, B("\x00\x07"
              "VE\r",
              5));
  Udp(false, B("\x00\x07"
               "VE=1.5\r",
               9));
  Udp(true, B("\x00\x63", 2));
  Udp(false, kPingReply + "xy");  // bytes after the six are ignored
  Udp(true, B("\x00\x5F\x01", 3));
  // The reply repeats the request byte for byte, so its kind cannot come from its content, only
  // from its direction or place in the exchange.
  Udp(false, B("\x00\x5F\x01", 3));
  Udp(true, B("\x00\x07"
              "SC\r",
              5));
  // The frame behind the stray byte is still read and paired: frame 17 shows both kinds, one stray
  // byte and request 16. The value stays text, with its leading zeros.
  Udp(false, B("\xFF\x00\x07"
               "SC=0001\r",
               11));  // a stray byte in front of the reply
  Udp(true, B("\x00\x07"
              "AL\r",
              5));
  // With no carriage return the datagram counts as cut, yet it still answers frame 18, which
  // therefore gets no no_reply note. That leaves no request open for the acknowledgement that
  // follows.
  Udp(false, B("\x00\x07"
               "AL=",
               5));                 // cut
  Udp(false, B("\x00\x07%\r", 4));  // nobody asked
  Udp(true, B("\x00\x07"
              "IP\r",
              5));  // the last request, never answered
  Rows rows = Read("vexl");
  // frame, kind, code, param, class, negative, value, word, bytes, request_in, response_in,
  // and the notes: no_reply, cut, stray, unsolicited (1 where present)
  ExpectRows(
      rows,
      {
          {"1", "command", "AC", "25.000", "", "", "", "", "", "", "2", "", "", "", ""},
          {"2", "reply", "", "", "acknowledgement", "", "", "", "", "1", "", "", "", "", ""},
          {"3", "command", "AC", "", "", "", "", "", "", "", "4"},
          {"4", "reply", "AC", "", "value", "", "25.000", "", "", "3", ""},
          {"5", "command", "FL", "100", "", "", "", "", "", "", "6"},
          {"6", "reply", "", "", "busy", "", "", "", "", "5", ""},
          {"7", "command", "XX", "", "", "", "", "", "", "", "8"},
          {"8", "reply", "", "", "negative", "4", "", "", "", "7", ""},
          {"9", "command", "VE", "", "", "", "", "", "", "", "", "1"},
          {"10", "command", "VE", "", "", "", "", "", "", "", "11", ""},
          {"11", "reply", "VE", "", "value", "", "1.5", "", "", "10", ""},
          {"12", "ping", "", "", "", "", "", "", "", "", "13", ""},
          {"13", "ping reply", "", "", "", "", "", "0x00010000", "00-1a-2b-3c-4d-5e", "12", ""},
          {"14", "wake-up", "", "", "", "", "", "", "", "", "15", ""},
          {"15", "wake-up reply", "", "", "", "", "", "", "", "14", ""},
          {"16", "command", "SC", "", "", "", "", "", "", "", "17", ""},
          {"17", "stray,reply", "SC", "", "value", "", "0001", "", "", "16", "", "", "", "1", ""},
          {"18", "command", "AL", "", "", "", "", "", "", "", "19", ""},
          {"19", "cut", "", "", "", "", "", "", "", "18", "", "", "1"},
          {"20", "reply", "", "", "acknowledgement", "", "", "", "", "", "", "", "", "", "1"},
          {"21", "command", "IP", "", "", "", "", "", "", "", "", "1"},
      });
}

TEST_F(DissectorTest, TcpFramesAcrossSegmentsCutFramesAndAReconnect) {
  // The opening takes three frames that carry no message, so the first command is frame 4 and the
  // expected rows start there.
  capture_.TcpOpened(kTcpHost, kTcpDrive);  // 1-3
  Tcp(true, B("\x00\x07"
              "AC\r",
              5));  // 4
  // Frames 5 and 6 give rows with empty fields; the whole reply is shown at frame 7, where its
  // carriage return arrives, and frame 4 points there.
  Tcp(false, B("\x00\x07"
               "AC=2",
               6));          // 5: the reply in three pieces
  Tcp(false, B("5.0", 3));   // 6
  Tcp(false, B("00\r", 3));  // 7
  Tcp(true, B("\x00\x07"
              "DI\r\x00\x07"
              "VE\r",
              10));  // 8: two commands in one send
  // The seven bytes of the DI reply are complete and shown here. The five of the VE reply wait for
  // frame 10, so request frame 8 lists 9,10 as its responses.
  Tcp(false, B("\x00\x07"
               "DI=1\r\x00\x07"
               "VE=",
               12));        // 9: a reply and the start of one
  Tcp(false, B("2\r", 2));  // 10
  Tcp(true, B("\x00\x07"
              "SP\r",
              5));  // 11
  Tcp(false, B("\x00\x07"
               "SP=",
               5));                     // 12: cut by the next frame
  // A new frame start while SP= is still open ends the old frame as cut. Both are shown at frame
  // 13, and request 11 is paired with it.
  Tcp(false, B("\x00\x07?2\r", 5));     // 13
  Tcp(true, B("\x00\x63", 2));          // 14
  // A ping reply has no carriage return to end it, so its length must tell when it is whole. Seven
  // bytes stop after the first of the last six.
  Tcp(false, kPingReply.substr(0, 7));  // 15
  Tcp(false, kPingReply.substr(7));     // 16
  Tcp(true, B("\x00\x07"
              "IP\r",
              5));  // 17
  // No later data completes or cuts this reply, so frame 18 itself carries the cut note, without a
  // kind, and request 17 counts as unanswered.
  Tcp(false, B("\x00\x07"
               "IP=127",
               8));                                             // 18: the drive goes away mid-frame
  capture_.TcpClosed(kTcpHost, kTcpDrive, TcpClose::kByDrive);  // 19-21
  // The reconnect: a new connection from a new port.
  Endpoint again{kTcpHost.address, 40002};
  // The new port makes this a separate stream, so the unfinished IP reply of the old one must not
  // run into it: frames 25 and 26 pair cleanly.
  capture_.TcpOpened(again, kTcpDrive);  // 22-24
  capture_.TcpData(again, kTcpDrive, true,
                   reinterpret_cast<const uint8_t*>("\x00\x07"
                                                    "AC\r"),
                   5);
  capture_.TcpData(again, kTcpDrive, false, reinterpret_cast<const uint8_t*>("\x00\x07%\r"), 4);
  Rows rows = Read("vexl");
  ExpectRows(rows, {
                       {"4", "command", "AC", "", "", "", "", "", "", "", "7", ""},
                       {"5", "", "", "", "", "", "", "", "", "", "", "", ""},
                       {"6", "", "", "", "", "", "", "", "", "", "", "", ""},
                       {"7", "reply", "AC", "", "value", "", "25.000", "", "", "4", ""},
                       {"8", "command,command", "DI,VE", "", "", "", "", "", "", "", "9,10", ""},
                       {"9", "reply", "DI", "", "value", "", "1", "", "", "8", ""},
                       {"10", "reply", "VE", "", "value", "", "2", "", "", "8", ""},
                       {"11", "command", "SP", "", "", "", "", "", "", "", "13", ""},
                       {"12", "", "", "", "", "", "", "", "", "", "", "", ""},
                       {"13", "cut,reply", "", "", "negative", "2", "", "", "", "11", "", "", "1"},
                       {"14", "ping", "", "", "", "", "", "", "", "", "16", ""},
                       {"15", "", "", "", "", "", "", "", "", "", "", "", ""},
                       {"16", "ping reply", "", "", "", "", "", "0x00010000", "00-1a-2b-3c-4d-5e",
                        "14", ""},
                       {"17", "command", "IP", "", "", "", "", "", "", "", "", "1"},
                       {"18", "", "", "", "", "", "", "", "", "", "", "", "1"},
                       {"25", "command", "AC", "", "", "", "", "", "", "", "26", ""},
                       {"26", "reply", "", "", "acknowledgement", "", "", "", "", "25", ""},
                   });
}

TEST_F(DissectorTest, OtherPortsFromThePreferences) {
  const Endpoint host{0x7F000001, 7777};
  const Endpoint drive{0x7F000002, 9000};
  capture_.Udp(host, drive,
               reinterpret_cast<const uint8_t*>("\x00\x07"
                                                "AC\r"),
               5);
  // Read is not used here because tshark has to run twice with different preferences, so the test
  // ends the capture itself.
  capture_.Stop();
  // Returns the raw text for vexl.code. No display filter is given, so a packet the dissector does
  // not claim still prints its line, an empty one.
  auto kind = [&](std::vector<std::string> prefs) {
    std::vector<std::string> args = {"-r", file_, "-T", "fields", "-e", "vexl.code"};
    args.insert(args.end(), prefs.begin(), prefs.end());
    return nvtest::Tshark(args).output;
  };
  EXPECT_EQ(kind({}), "\n");
  // Port 9000 matches through the range 9000-9001. The host's 7777 is not in the list, so the
  // drive's port alone brings the dissector in.
  EXPECT_EQ(kind({"-o", "vexl.udp_ports:7775,9000-9001"}), "AC\n");
}

}  // namespace
