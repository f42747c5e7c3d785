// The configuration file and the token file: every fault named with its line, and the
// token made once, kept private and refused when others could read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "core/token.h"
#include "support/harness.h"
#include "support/loopback.h"
#include "support/test_env.h"

namespace {

// Checks what is refused before the server runs, and with which words: the configuration text, the
// token file and the program's command line. The parser tests pass text straight to the parser;
// the token tests write files with chosen contents and modes; the program tests run the real
// binary and read its exit code and output. This three-line table is the smallest valid drive and
// is added to other text so that a fault under test is the only one. Its length matters, as the
// expected line numbers are counted with it.
const std::string kDrive =
    "[[drive]]\nname = \"x-axis\"\naddress = \"" + nvtest::Address(2) + "\"\n";

TEST(Config, DefaultsForEveryKeyButTheDrives) {
  auto r = nolvikd::ParseConfig(kDrive, "a.toml");
  ASSERT_TRUE(r.config) << r.error;
  const auto& s = r.config->server;
  EXPECT_EQ(s.listen_host, "127.0.0.1");
  EXPECT_EQ(s.listen_port, 8077);
  EXPECT_EQ(s.token_file, "/var/lib/nolvikd/token");
  EXPECT_EQ(s.poll_hz, 50);
  EXPECT_FALSE(s.tcp);
  EXPECT_EQ(s.timeout_ms, 30);
  EXPECT_EQ(s.retries, 1);
  EXPECT_EQ(s.silent_after, 2);
  EXPECT_EQ(s.signals, (std::vector<std::string>{"position", "velocity", "status", "alarm"}));
  EXPECT_FALSE(r.config->mqtt);
  ASSERT_EQ(r.config->drives.size(), 1u);
  // With no max_jog_velocity in the file the limit stays unset, which is different from a limit of
  // zero.
  EXPECT_FALSE(r.config->drives[0].max_jog_velocity);
}

TEST(Config, EveryFaultIsNamedWithItsLine) {
  const std::string d2 = "[[drive]]\nname = \"y\"\naddress = \"" + nvtest::Address(3) + "\"\n";
  struct Case {
    std::string text;
    std::string expected;  // the whole "FILE:LINE: ..." start or a part of the reason
  };
  const Case cases[] = {
      {"[server]\npoll_hz = 0\n" + kDrive, "a.toml:2: server.poll_hz must be between 1 and 200"},
      {"[server]\npoll_hz = 201\n" + kDrive, "a.toml:2: server.poll_hz"},
      {"[server]\npoll_hz = 5.5\n" + kDrive, "a.toml:2: server.poll_hz must be an integer"},
      {"[server]\nmode = \"serial\"\n" + kDrive, "a.toml:2: server.mode"},
      {"[server]\nretries = 11\n" + kDrive, "a.toml:2: server.retries"},
      {"[server]\nsilent_after = 0\n" + kDrive, "a.toml:2: server.silent_after"},
      {"[server]\nspeed = 3\n" + kDrive, "a.toml:2: unknown key \"server.speed\""},
      {"[server]\nlisten = \"127.0.0.1\"\n" + kDrive, "a.toml:2: server.listen"},
      {"[server]\nlisten = \"127.0.0.1:0\"\n" + kDrive, "a.toml:2: server.listen: the port"},
      {"[server]\nsignals = [\"position\", \"torque\"]\n" + kDrive,
       "a.toml:2: server.signals: \"torque\""},
      {"[server]\nsignals = [\"position\", \"position\"]\n" + kDrive, "twice"},
      {"[server]\nsignals = []\n" + kDrive, "a.toml:2: server.signals must be a non-empty array"},
      {"[server]\nlisten = \"0.0.0.0:8077\"\ntoken_file = \"\"\n" + kDrive, "needs token_file"},
      {"[server]\nlisten = \"0.0.0.0:8077\"\n" + kDrive,
       "needs tls_cert and tls_key, or behind_proxy"},
      {"[server]\ntls_cert = \"c.pem\"\n" + kDrive, "tls_cert and tls_key go together"},
      {"", "a.toml:1: no drives"},
      {kDrive + kDrive, "a.toml:4: drive name \"x-axis\" is used twice"},
      {kDrive + "[[drive]]\nname = \"z\"\naddress = \"" + nvtest::Address(2) + "\"\n",
       "a.toml:4: drive address \"" + nvtest::Address(2) + "\" is used twice"},
      {"[[drive]]\nname = \"x axis\"\naddress = \"127.0.0.2\"\n",
       "a.toml:2: drive.name \"x axis\""},
      {"[[drive]]\nname = \"x\"\naddress = \"drive.local\"\n",
       "a.toml:3: drive.address \"drive.local\" is not an IPv4"},
      {"[[drive]]\nname = \"x\"\n", "a.toml:1: drive \"x\": address is missing"},
      {"[[drive]]\naddress = \"127.0.0.2\"\n", "a.toml:1: drive: name is missing"},
      {kDrive + "max_jog_velocity = -1\n", "a.toml:4: drive.max_jog_velocity must be above 0"},
      {kDrive + "position_min = 10\nposition_max = 10\n",
       "a.toml:4: drive \"x-axis\": position_min must be below"},
      {kDrive + "position_max = 3000000000\n", "a.toml:4: drive.position_max must be between"},
      {kDrive + "colour = \"red\"\n", "a.toml:4: unknown key \"drive.colour\""},
      {d2 + "[extra]\n", "a.toml:4: unknown section or key \"extra\""},
      {"[server\n" + kDrive, "a.toml:1: "},
      {"[mqtt]\nbrokr = \"x\"\n" + kDrive, "a.toml:2:"},
  };
  for (const Case& c : cases) {
    auto r = nolvikd::ParseConfig(c.text, "a.toml");
    EXPECT_FALSE(r.config) << c.text;
    // The expected text may stand anywhere in the error, as some rows give only part of the
    // reason. The row passes only if there is no configuration as well.
    EXPECT_NE(r.error.find(c.expected), std::string::npos)
        << "got: " << r.error << "\nwanted: " << c.expected;
  }
}

TEST(Config, NonLoopbackNeedsTheTokenAndTlsOrAProxy) {
  // Either addition is enough by itself, and the token comes from the default token_file. The test
  // creates neither c.pem nor k.pem, so parsing has to accept the names without opening the files.
  for (const char* extra :
       {"tls_cert = \"c.pem\"\ntls_key = \"k.pem\"\n", "behind_proxy = true\n"}) {
    auto r = nolvikd::ParseConfig(
        "[server]\nlisten = \"0.0.0.0:8077\"\n" + std::string(extra) + kDrive, "a.toml");
    EXPECT_TRUE(r.config) << r.error;
  }
}

std::string Mode(const std::string& path) {
  // Starting from zero means a missing file comes out as "000", which matches no expected mode.
  // The mask drops the file type bits, so a regular file with mode 0600 gives "600".
  struct stat st {};
  stat(path.c_str(), &st);
  char text[8];
  std::snprintf(text, sizeof text, "%03o", st.st_mode & 0777);
  return text;
}

TEST(Token, MadeOnceFromRandomBitsAndKeptPrivate) {
  std::string path = nvtest::TestDir() + "/made.token";
  // A file left by an earlier run would be loaded, and nothing would be made.
  std::filesystem::remove(path);
  auto first = nolvikd::LoadOrCreateToken(path);
  ASSERT_TRUE(first.ok) << first.error;
  // 64 hex digits hold 256 bits.
  EXPECT_EQ(first.token.size(), 64u);
  EXPECT_EQ(first.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Mode(path), "600");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The newline belongs to the file and not to the token; the cases further down refuse a file
  // without it.
  EXPECT_EQ(text, first.token + "\n");
  auto again = nolvikd::LoadOrCreateToken(path);
  ASSERT_TRUE(again.ok) << again.error;
  // The second call has to read the file back. A new token here would lock out clients after every
  // restart.
  EXPECT_EQ(again.token, first.token);
  std::string other = nvtest::TestDir() + "/other.token";
  std::filesystem::remove(other);
  // Two files made one after the other must differ, which a fixed or derived token would not
  // manage.
  EXPECT_NE(nolvikd::LoadOrCreateToken(other).token, first.token);
}

TEST(Token, RefusedWhenOthersMayReadItOrItHoldsSomethingElse) {
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    const char* expected;
  };
  // Valid content, so the rows with a loose mode can fail only for the mode. The rows with bad
  // content use 0600 and can fail only for the content.
  const std::string good(64, 'a');
  const Case cases[] = {
      {"group-readable", good + "\n", 0640, "group or others"},
      {"world-readable", good + "\n", 0604, "group or others"},
      {"group-writable", good + "\n", 0620, "group or others"},
      {"short", "abc\n", 0600, "64 hex digits"},
      {"no newline", good, 0600, "64 hex digits"},
      {"not hex", std::string(64, 'g') + "\n", 0600, "64 hex digits"},
      {"empty", "", 0600, "64 hex digits"},
  };
  for (const Case& c : cases) {
    std::string path = nvtest::TestDir() + "/bad.token";
    std::filesystem::remove(path);
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(path) << c.text;
    // A new file gets its mode through the umask, which could strip the group's write bit from
    // 0620, so the mode is set afterwards.
    chmod(path.c_str(), c.mode);
    auto r = nolvikd::LoadOrCreateToken(path);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.expected), std::string::npos) << c.name << ": " << r.error;
  }
  EXPECT_TRUE(nolvikd::SameToken(good, good));
  // Only the last of the 64 characters differs, so a comparison that stopped early would be
  // caught.
  EXPECT_FALSE(nolvikd::SameToken(good, std::string(63, 'a') + "b"));
  // Two empty strings are equal as text but must not match as tokens, or a caller without a token
  // would pass when none is set.
  EXPECT_FALSE(nolvikd::SameToken("", ""));
}

TEST(Program, CheckConfigNeitherNeedsNorMakesTheTokenFile) {
  std::string dir = nvtest::TestDir();
  std::string token = dir + "/check.token";
  std::filesystem::remove(token);
  std::string good = dir + "/good.toml";
  std::ofstream(good) << "[server]\ntoken_file = \"" << token << "\"\n" << kDrive;
  std::string out;
  EXPECT_EQ(nvserver::Server::RunOnce({"--check-config", good}, &out), 0) << out;
  // The check has accepted a configuration that names a token file, yet the file must not appear.
  EXPECT_FALSE(std::filesystem::exists(token));
  std::string bad = dir + "/bad.toml";
  std::ofstream(bad) << "[server]\ntoken_file = \"" << token << "\"\npoll_hz = 900\n" << kDrive;
  EXPECT_EQ(nvserver::Server::RunOnce({"--check-config", bad}, &out), 1);
  EXPECT_NE(out.find(bad + ":3: server.poll_hz"), std::string::npos) << out;
  // A normal start with the same file must stop at the fault as well, before any token is made.
  EXPECT_EQ(nvserver::Server::RunOnce({"--config", bad}, &out), 1);
  EXPECT_NE(out.find(bad + ":3: "), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(token));
}

TEST(Program, RefusesToStartWithATokenFileOthersMayRead) {
  std::string dir = nvtest::TestDir();
  std::string token = dir + "/open.token";
  std::ofstream(token) << std::string(64, 'b') << "\n";
  // 0644 lets the group and all others read the file. The token and the configuration are valid,
  // so the mode is the only reason to refuse.
  chmod(token.c_str(), 0644);
  std::string config = dir + "/open.toml";
  std::ofstream(config) << "[server]\nlisten = \"" << nvtest::Address(1)
                        << ":18112\"\ntoken_file = \"" << token << "\"\n"
                        << kDrive;
  std::string out;
  EXPECT_EQ(nvserver::Server::RunOnce({"--config", config}, &out), 1);
  EXPECT_NE(out.find("group or others"), std::string::npos) << out;
}

TEST(Program, ServesHttpsWithTheConfiguredCertificate) {
  std::string dir = nvtest::TestDir();
  // Makes a self-signed certificate and key in the test directory, valid for one day. This needs
  // the openssl tool on the PATH; without it the assertion below ends the test.
  std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "
      "/CN=localhost -keyout '" +
      dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  nvserver::SimDrives drives(nvtest::Prefix(), 1);
  nvserver::SeedServerPorts(drives, nvtest::Port());
  nvserver::Server server(nvtest::Address(1), 18112, "tls");
  ASSERT_TRUE(server.Start(server.ServerSection("tls_cert = \"" + dir +
                                                "/cert.pem\"\ntls_key = \"" + dir + "/key.pem\"") +
                           nvserver::DriveTables(drives)));
  auto r = nvserver::RequestTls(nvtest::Address(1), 18112, "/api/v1/drives/d0");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["name"], "d0");
  // The stream runs over WSS as over plain WebSocket.
  auto messages = nvserver::ReadTlsStream(nvtest::Address(1), 18112, 3);
  ASSERT_EQ(messages.size(), 3u);
  // Other messages may arrive among the three, so one period with the single drive is enough.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const nvserver::Json& m) {
    return m.contains("drives") && m["drives"].size() == 1 && m["drives"][0]["name"] == "d0";
  }));
  // Plain HTTP gets no answer on the TLS port.
  EXPECT_EQ(server.Get("/api/v1/drives/d0").status, 0);
}

}  // namespace
