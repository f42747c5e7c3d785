// The capture writer on its own: pcapng files with IPv4, UDP and TCP packets that tshark
// reads with good checksums and one consistent TCP stream, drop counts in the interface
// statistics, a file that stays readable when its writer is killed, and a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/pcapng.h"
#include "capture/traffic_capture.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tshark.h"

namespace fs = std::filesystem;
using namespace nolvik::capture;

namespace {

const Endpoint kHost{0x7F000001, 7777};
const Endpoint kDrive{0x7F000002, 7775};
const Endpoint kTcpHost{0x7F000001, 40001};
const Endpoint kTcpDrive{0x7F000002, 7776};

// The length is given because the first byte is NUL, where a plain C string would end. The literal
// is split because a hex escape takes every hex digit after it: "\x07AC" would be read as one
// escape. 2 + 3 bytes make 5.
const std::string kRequest(
    "\x00\x07"
    "AC\r",
    5);
// Split and counted like the request: 2 + 6 bytes make 8.
const std::string kReply(
    "\x00\x07"
    "AC=25\r",
    8);

// The pointer refers to the string's own storage, so the string must outlive its use and stay
// unchanged meanwhile.
const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

class CaptureTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes to a directory that
  // was not made.
  void SetUp() override { ASSERT_TRUE(dir_.made()); }
  std::string Path(const char* name) const { return (dir_.path() / name).string(); }

  nvtest::TempDir dir_{"nolvik-unit-capture"};
};

// The interface statistics last written: {received, dropped}, from our own walk of the blocks
// (tshark reads the blocks but prints no drop counts).
std::pair<uint64_t, uint64_t> LastStatistics(const std::string& file) {
  std::string b = nvtest::Slurp(file);
  // Copying four bytes out avoids an unaligned read. The value is taken in this machine's byte
  // order, so the walk suits files written on the same kind of machine.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  std::pair<uint64_t, uint64_t> counts{0, 0};
  for (size_t at = 0; at + 12 <= b.size();) {
    uint32_t type = u32(at), length = u32(at + 4);
    // Type, length and the repeated length at the end take 12 bytes, so a smaller length is no
    // block, and a length of 0 would keep the loop in place forever. A block that runs past the
    // end of the file ends the walk with the counts found so far.
    if (length < 12 || at + length > b.size()) break;
    if (type == 5) {
      // Options start after type, length, interface number and the 8-byte timestamp, 4 + 4 + 4 + 8
      // = 20 bytes in, and stop before the repeated length in the last 4 bytes.
      for (size_t o = at + 20; o + 4 <= at + length - 4;) {
        uint16_t code, n;
        std::memcpy(&code, b.data() + o, 2);
        std::memcpy(&n, b.data() + o + 2, 2);
        if (code == 0) break;
        uint64_t v = 0;
        if (n == 8) std::memcpy(&v, b.data() + o + 4, 8);
        // Each later statistics block overwrites these, so the last one in the file decides.
        if (code == 4) counts.first = v;
        if (code == 5) counts.second = v;
        // An option is a 4-byte head and a value padded to a multiple of 4: n = 8 moves on by 12,
        // and n = 5 does too.
        o += 4 + (n + 3u) / 4 * 4;
      }
    }
    at += length;
  }
  return counts;
}

TEST_F(CaptureTest, UdpAndTcpPacketsReadBackWithGoodChecksumsAndOneStream) {
  // Both link types must give the same rows, because the expectations look only at IPv4 and the
  // layers above it.
  for (uint16_t link : {kLinkTypeIpv4, kLinkTypeRaw}) {
    SCOPED_TRACE(link);
    std::string file = Path("session.pcapng");
    {
      TrafficCapture r(kDefaultCapacity, link);
      ASSERT_EQ(r.Start(file), 0);
      EXPECT_EQ(r.State(), kCaptureOn);
      r.Udp(kHost, kDrive, U(kRequest), kRequest.size());
      r.Udp(kDrive, kHost, U(kReply), kReply.size());
      r.TcpOpened(kTcpHost, kTcpDrive);
      r.TcpData(kTcpHost, kTcpDrive, true, U(kRequest), kRequest.size());
      r.TcpData(kTcpHost, kTcpDrive, false, U(kReply), 3);  // a reply in two chunks
      // The chunks are 3 and 5 bytes of the same reply, so the second must carry on the sequence
      // numbers where the first ended.
      r.TcpData(kTcpHost, kTcpDrive, false, U(kReply) + 3, kReply.size() - 3);
      r.TcpClosed(kTcpHost, kTcpDrive, TcpClose::kByHost);
      r.Stop();
      EXPECT_EQ(r.State(), kCaptureOff);
    }
    auto rows = nvtest::Fields(
        file, {"ip.src", "ip.dst", "udp.srcport", "udp.dstport", "tcp.srcport", "tcp.dstport",
               "tcp.flags.str", "tcp.seq", "tcp.ack", "tcp.len", "data.data", "ip.checksum.status",
               "udp.checksum.status", "tcp.checksum.status", "tcp.analysis.flags"});
    // Two UDP packets, three for the opening, three with data and three for the close make 11.
    ASSERT_EQ(rows.size(), 11u);
    // Sequence numbers are relative to each side's first. The SYN takes one, so data starts at 1.
    // The request's 5 bytes move the host from 1 to 6, and the chunks move the drive from 1 to 4
    // to 9. Each FIN takes one more, which gives the 7 and 10 of the last two rows.
    std::vector<std::vector<std::string>> want = {
        {"127.0.0.1", "127.0.0.2", "7777", "7775", "", "", "", "", "", ""},
        {"127.0.0.2", "127.0.0.1", "7775", "7777", "", "", "", "", "", ""},
        {"127.0.0.1", "127.0.0.2", "", "", "40001", "7776", "··········S·", "0", "0", "0"},
        {"127.0.0.2", "127.0.0.1", "", "", "7776", "40001", "·······A··S·", "0", "1", "0"},
        {"127.0.0.1", "127.0.0.2", "", "", "40001", "7776", "·······A····", "1", "1", "0"},
        {"127.0.0.1", "127.0.0.2", "", "", "40001", "7776", "·······AP···", "1", "1", "5"},
        {"127.0.0.2", "127.0.0.1", "", "", "7776", "40001", "·······AP···", "1", "6", "3"},
        {"127.0.0.2", "127.0.0.1", "", "", "7776", "40001", "·······AP···", "4", "6", "5"},
        {"127.0.0.1", "127.0.0.2", "", "", "40001", "7776", "·······A···F", "6", "9", "0"},
        {"127.0.0.2", "127.0.0.1", "", "", "7776", "40001", "·······A···F", "9", "7", "0"},
        {"127.0.0.1", "127.0.0.2", "", "", "40001", "7776", "·······A····", "7", "10", "0"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i + 1);
      ASSERT_EQ(rows[i].size(), 15u);
      EXPECT_EQ(std::vector<std::string>(rows[i].begin(), rows[i].begin() + 10), want[i]);
      EXPECT_EQ(rows[i][11], "1") << "IPv4 checksum";
      // A packet fills only one of the two fields, so the joined text is "1" exactly when the
      // checksum that applies is good. If neither had been checked, it would be empty.
      EXPECT_EQ(rows[i][12] + rows[i][13], "1") << "UDP or TCP checksum";
      EXPECT_EQ(rows[i][14], "") << "TCP analysis found a fault";
    }
    // The stream followed: the request one way, the reply's second chunk right behind its
    // first the other way.
    auto follow = nvtest::Tshark({"-r", file, "-q", "-z", "follow,tcp,hex,0"});
    EXPECT_NE(follow.output.find("00000000  00 07 41 43 0d"), std::string::npos) << follow.output;
    // The offset 3 shows that the second chunk, "C=25" and the carriage return, directly follows
    // the 3 bytes of the first.
    EXPECT_NE(follow.output.find("00000003  43 3d 32 35 0d"), std::string::npos) << follow.output;
  }
}

TEST_F(CaptureTest, TheDrivesCloseAndAResetEndTheirStreams) {
  std::string file = Path("close.pcapng");
  {
    TrafficCapture r;
    ASSERT_EQ(r.Start(file), 0);
    r.TcpOpened(kTcpHost, kTcpDrive);
    r.TcpClosed(kTcpHost, kTcpDrive, TcpClose::kByDrive);
    // A new source port makes this a separate connection to the same drive port, which tshark
    // numbers as stream 1.
    Endpoint second{kTcpHost.address, 40002};
    r.TcpOpened(second, kTcpDrive);
    r.TcpData(second, kTcpDrive, true, U(kRequest), kRequest.size());
    r.TcpClosed(second, kTcpDrive, TcpClose::kReset);
    // A connection first seen through its data: the capture began while it was up.
    Endpoint third{kTcpHost.address, 40003};
    r.TcpData(third, kTcpDrive, false, U(kReply), kReply.size());
    r.Stop();
  }
  auto rows = nvtest::Fields(file, {"tcp.stream", "tcp.srcport", "tcp.flags.str",
                                    "tcp.analysis.flags", "tcp.checksum.status"});
  // Open and close give 3 + 3 packets, the second connection 3 + 1 + 1 with its single reset, and
  // the third 1, so 12 in all. Rows 3, 10 and 11 below are picked by this order.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[3][1] + rows[3][2], "7776·······A···F");  // the drive's FIN first
  EXPECT_EQ(rows[10][0] + rows[10][2], "1·······A·R··");
  EXPECT_EQ(rows[11][0], "2");
  for (const auto& row : rows) EXPECT_EQ(row[4], "1");
  // The last packet is left out, since its connection has no handshake in the file for the
  // analysis to start from.
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(rows[i][3], "") << "packet " << i + 1;
}

TEST_F(CaptureTest, AFullBufferDropsPacketsAndCountsThem) {
  std::string file = Path("drops.pcapng");
  // Room for exactly four requests, each counted with its head.
  TrafficCapture r(4 * (sizeof(PacketHead) + kRequest.size()));
  ASSERT_EQ(r.Start(file), 0);
  // Four of the ten fit and six are dropped. That split needs the buffer to stay undrained while
  // the loop runs. The received count includes the dropped ones, hence {10, 6}.
  for (int i = 0; i < 10; ++i) r.Udp(kHost, kDrive, U(kRequest), kRequest.size());
  r.Flush();
  // The drops are on file before the capture ends, for a host that never gets there.
  EXPECT_EQ(LastStatistics(file), std::make_pair(uint64_t{10}, uint64_t{6}));
  // The flush has made room again, so these three all fit: received rises to 13, drops stay at 6,
  // and 4 + 3 = 7 frames are on file.
  for (int i = 0; i < 3; ++i) r.Udp(kHost, kDrive, U(kRequest), kRequest.size());
  r.Stop();
  EXPECT_EQ(LastStatistics(file), std::make_pair(uint64_t{13}, uint64_t{6}));
  EXPECT_EQ(nvtest::Fields(file, {"frame.number"}).size(), 7u);
  auto info = nvtest::Tshark({"-r", file, "-q"});
  EXPECT_EQ(info.status, 0);
}

TEST_F(CaptureTest, AKilledWriterLeavesAReadableFileWithAllButTheLastPeriod) {
  std::string file = Path("killed.pcapng");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TrafficCapture r;
    // The child leaves with _exit, which runs no destructors or exit handlers copied from the
    // parent. A normal exit also fails the WIFSIGNALED check below, which tells a failed start
    // from the kill.
    if (r.Start(file) != 0) _exit(2);
    for (int i = 0; i < 100; ++i) r.Udp(kHost, kDrive, U(kRequest), kRequest.size());
    // Four flush periods give the writer time to put the first hundred packets on file before the
    // kill.
    std::this_thread::sleep_for(kFlushPeriod * 4);
    // Half a block-chunk's worth in flight: they may or may not reach the file.
    for (int i = 0; i < 50; ++i) r.Udp(kDrive, kHost, U(kReply), kReply.size());
    // SIGKILL cannot be caught, so neither Stop nor a destructor gets to finish the file.
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not start its capture";
  auto run = nvtest::Tshark({"-r", file, "-T", "fields", "-e", "udp.srcport"});
  EXPECT_EQ(run.status, 0) << "the file does not read to its end";
  std::istringstream lines(run.output);
  std::string line;
  int requests = 0, replies = 0;
  while (std::getline(lines, line)) (line == "7777" ? requests : replies)++;
  EXPECT_EQ(requests, 100);
  EXPECT_LE(replies, 50);
}

TEST_F(CaptureTest, AFailedWriteStopsTheCaptureOnly) {
  std::string file = Path("full.pcapng");
  TrafficCapture r;
  // With 1400 bytes of data in each packet, the third already passes 4096 bytes, as 3 * 1400 =
  // 4200.
  nvtest::FileSizeLimit limit(4096);
  ASSERT_TRUE(limit.set());
  ASSERT_EQ(r.Start(file), 0);
  std::string big(1400, 'x');
  // The failure shows only once a write has been tried, so the loop keeps feeding packets and
  // polling the state. The deadline turns a failure that never shows into a failed check, not a
  // hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.State() == kCaptureOn && std::chrono::steady_clock::now() < deadline) {
    r.Udp(kHost, kDrive, U(big), big.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r.State(), kCaptureFailed);
  r.Udp(kHost, kDrive, U(big), big.size());  // refused at once, nothing waits
  r.Flush();
  r.Stop();
  EXPECT_EQ(r.State(), kCaptureOff);
  EXPECT_LE(fs::file_size(file), 4096u);
}

TEST_F(CaptureTest, StartReportsTheSystemErrorAndTruncatesWithMode0644) {
  TrafficCapture r;
  EXPECT_EQ(r.Start(Path("missing/dir/file.pcapng")), ENOENT);
  EXPECT_EQ(r.Start(dir_.path().string()), EISDIR);
  EXPECT_EQ(r.State(), kCaptureOff);

  std::string file = Path("again.pcapng");
  nvtest::Spit(file, std::string(100000, 'x'));
  // The umask belongs to the whole process, so it is set to a known value for the check and put
  // back. Removing the file first matters, because an existing file would keep its old mode.
  mode_t old = umask(022);
  fs::remove(file);
  ASSERT_EQ(r.Start(file), 0);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Not inherited by a program the host starts.
  int flags = -1;
  // The capture does not give out its descriptor, so it is looked up by the path its link names.
  // The error code keeps an entry that cannot be read from throwing.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == fs::path(file)) {
      flags = fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    }
  }
  ASSERT_NE(flags, -1) << "the capture file is not open";
  EXPECT_NE(flags & FD_CLOEXEC, 0);
  // Starting again closes the first file and truncates the second.
  nvtest::Spit(Path("b.pcapng"), std::string(100000, 'x'));
  ASSERT_EQ(r.Start(Path("b.pcapng")), 0);
  r.Udp(kHost, kDrive, U(kRequest), kRequest.size());
  r.Stop();
  // 8 bytes of UDP header and 5 of request make 13. Exactly one row also shows that none of the
  // old 100000 bytes are left behind it.
  EXPECT_EQ(nvtest::Fields(Path("b.pcapng"), {"udp.length"}),
            (std::vector<std::vector<std::string>>{{"13"}}));
  EXPECT_EQ(nvtest::Tshark({"-r", file, "-q"}).status, 0);
}

TEST(CapturePath, EveryPercentPBecomesTheProcessId) {
  struct Case {
    const char* path;
    const char* expanded;
  } cases[] = {
      {"/tmp/trace.pcapng", "/tmp/trace.pcapng"},
      {"/tmp/trace-%p.pcapng", "/tmp/trace-4242.pcapng"},
      {"%p/%p", "4242/4242"},
      {"100%", "100%"},
      {"%d%%p", "%d%4242"},
  };
  // The last case shows that "%%" is no escape: the first of its signs stays, and the second joins
  // the "p", giving "%d%4242".
  for (const Case& c : cases) EXPECT_EQ(ExpandProcessId(c.path, 4242), c.expanded) << c.path;
}

}  // namespace
