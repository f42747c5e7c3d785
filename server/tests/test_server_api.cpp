// nolvikd's HTTP API against simulated drives over loopback, in UDP and TCP mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/harness.h"
#include "support/loopback.h"

namespace {

using nvserver::Json;
using nvserver::Ms;

// Drives the server's HTTP routes and its stream from outside and compares the replies with what
// two simulated drives hold and have received. The fixture starts the drives and the server afresh
// for each test and each mode, with soft limits that the bad-input cases lean on. Tests that look
// for a command clear the drive's request log first, make the call, then search the log, because
// the server's polling writes to the same log all the while. Others check the page, its headers,
// the files served and the routes against the API document.
const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18110;

class Api : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running against a server that never came up.
    // The limits matter below: 60000 lies outside -50000 to 50000 and must be refused, 4000 lies
    // inside and must go out.
    ASSERT_TRUE(
        nvserver::Serve(server_, drives_, nvtest::Port(),
                        nvserver::ModeKey(GetParam()) + "poll_hz = 50\ntimeout_ms = 100",
                        "max_jog_velocity = 5\nposition_min = -50000\nposition_max = 50000"));
  }

  // Declared before the server so that it is destroyed after it, and the server still has drives
  // to talk to while it shuts down.
  nvserver::SimDrives drives_{nvtest::Prefix(), 2};
  nvserver::Server server_{kHost, kPort};
};

TEST_P(Api, DrivesListsEveryDriveWithItsLatestSample) {
  auto r = server_.Get("/api/v1/drives");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json.size(), 2u);
  const Json& d = r.json[0];
  EXPECT_EQ(d["name"], "d0");
  EXPECT_EQ(d["address"], nvtest::Address(2));
  EXPECT_EQ(d["node"], 1);
  EXPECT_EQ(d["state"], "ok");
  // A sequence number above zero means at least one sample has been taken. The time has to be in
  // Unix seconds, which passed 1.7e9 in late 2023; seconds counted from boot would fall far short.
  EXPECT_GT(d["seq"].get<uint64_t>(), 0u);
  EXPECT_GT(d["time"].get<double>(), 1.7e9);
  for (const char* s : {"position", "velocity", "status", "alarm"})
    EXPECT_TRUE(d["signals"][s].is_number()) << s;
  EXPECT_TRUE(d["status_bits"].is_array());
  EXPECT_EQ(d["limits"]["position_max"], 50000);

  auto one = server_.Get("/api/v1/drives/d1");
  ASSERT_EQ(one.status, 200);
  // Address(1) is the server's own, so d0 sits on Address(2) and d1 on Address(3).
  EXPECT_EQ(one.json["address"], nvtest::Address(3));
  EXPECT_EQ(server_.Get("/api/v1/drives/nope").status, 404);
}

TEST_P(Api, StreamSendsAPeriodMessageForEveryPeriod) {
  nvserver::Stream stream;
  ASSERT_TRUE(stream.Connect(kHost, kPort));
  std::vector<uint64_t> seqs;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Twenty periods at 50 Hz take about 0.4 s. The 5 s deadline only ends the loop when periods
  // come far too slowly, and the size check after it then fails.
  while (seqs.size() < 20 && std::chrono::steady_clock::now() < until) {
    auto m = stream.Next(Ms(1000));
    ASSERT_TRUE(m) << "no message";
    // Events share the stream with the periods and have no drives array, so they are skipped
    // without being counted.
    if (!m->contains("drives")) continue;
    ASSERT_EQ((*m)["drives"].size(), 2u);
    const Json& d = (*m)["drives"][0];
    EXPECT_EQ(d["name"], "d0");
    EXPECT_EQ(d["signals"].size(), 4u);
    seqs.push_back(d["seq"].get<uint64_t>());
  }
  // Twenty numbers without a gap span 19, for example 7 to 26, so the bound of 21 below leaves
  // room for two missing numbers.
  ASSERT_EQ(seqs.size(), 20u);
  // Consecutive periods, nothing lost on an idle loopback at 50 Hz (one late round may skip).
  EXPECT_LE(seqs.back() - seqs.front(), 21u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Api, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

}  // namespace

namespace {

// Commands that change a drive, as the simulated drive received them: anything but the
// poll's queries and the preparation.
std::vector<std::string> Changes(const nolvik::sim::Drive& drive) {
  // A command is left out if it is one of the named queries or has the shape of a bare read. "AC"
  // is dropped as a read, "AC12.500" is kept for its length, and "ME" is kept because it is listed
  // as an exception.
  std::vector<std::string> changes;
  for (const auto& c : drive.commands()) {
    bool query =
        c == "IP" || c == "IV0" || c == "SC" || c == "AL" || c == "PR" || c == "IF" || c.empty();
    // A read is at most three characters, all capitals or digits. The seven words excluded at the
    // end have that shape too but must count as changes, or an unwanted enable or jog would go
    // unnoticed.
    bool read =
        c.size() <= 3 &&
        std::all_of(c.begin(), c.end(),
                    [](char ch) { return std::isupper(ch) || std::isdigit(ch); }) &&
        !(c == "ME" || c == "MD" || c == "AR" || c == "SK" || c == "SJ" || c == "CJ" || c == "ST");
    if (!query && !read) changes.push_back(c);
  }
  return changes;
}

TEST_P(Api, BadInputGetsItsErrorAndChangesNothing) {
  auto list = server_.Get("/api/v1/drives/d0/parameters");
  ASSERT_EQ(list.status, 200) << list.body;
  // The parameter names are taken from the server's own list, so the range cases work with
  // whichever writable uint8 comes first, and the read-only case with the first parameter that
  // cannot be written.
  std::string uint8_param;
  std::string read_only;
  for (const auto& p : list.json) {
    if (uint8_param.empty() && p["type"] == "uint8" && p["writable"] == true)
      uint8_param = p["name"];
    if (read_only.empty() && p["writable"] == false) read_only = p["name"];
  }
  ASSERT_FALSE(uint8_param.empty());
  const std::string ac = "/api/v1/drives/d0/parameters/AccelerationRate";
  const std::string u8 = "/api/v1/drives/d0/parameters/" + uint8_param;
  // 60000 brackets stay under the 64 KiB limit of 65536 bytes, so this body has to be refused for
  // its nesting with 400 and not for its size with 413.
  std::string deep(60000, '[');
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
    // The defaults keep the rows short: a row carries the valid token and no extra header unless
    // it says otherwise, so the fault it names is the only reason for a refusal.
    std::map<std::string, std::string> headers = {};
    bool token = true;
  };
  // The binary body gives its length of 5 because it starts with a zero byte, which would
  // otherwise end the string at once. A missing or non-bearer credential expects 401, a
  // well-formed but different token 403. With the drive at 0, the relative move of -50001 would
  // end one step below position_min.
  const Case cases[] = {
      {"not JSON", "PUT", ac, "fast please", 400},
      {"not an object", "PUT", ac, "[1, 2]", 400},
      {"a string value", "PUT", ac, R"({"value": "fast"})", 400},
      {"a boolean value", "PUT", ac, R"({"value": true})", 400},
      {"no value", "PUT", ac, "{}", 400},
      {"an unknown key", "PUT", ac, R"({"value": 5, "unit": "rps"})", 400},
      {"binary bytes", "PUT", ac, std::string("\x00\xff\xfe\x01{", 5), 400},
      {"deeply nested", "PUT", ac, deep, 400},
      {"above the type's range", "PUT", u8, R"({"value": 256})", 400},
      {"below the type's range", "PUT", u8, R"({"value": -1})", 400},
      {"not whole", "PUT", u8, R"({"value": 1.5})", 400},
      {"read-only", "PUT", "/api/v1/drives/d0/parameters/" + read_only, R"({"value": 1})", 400},
      {"unknown parameter", "PUT", "/api/v1/drives/d0/parameters/Acceleration", R"({"value": 1})",
       404},
      {"unknown drive", "PUT", "/api/v1/drives/d9/parameters/AccelerationRate", R"({"value": 1})",
       404},
      {"unknown command", "POST", "/api/v1/drives/d0/commands/fly", "", 404},
      {"outside the soft limits", "POST", "/api/v1/drives/d0/commands/move-absolute",
       R"({"position": 60000})", 400},
      {"relative beyond the limits", "POST", "/api/v1/drives/d0/commands/move-relative",
       R"({"position": -50001})", 400},
      {"a fractional position", "POST", "/api/v1/drives/d0/commands/move-absolute",
       R"({"position": 1.5})", 400},
      {"no position", "POST", "/api/v1/drives/d0/commands/move-absolute", "{}", 400},
      {"arguments for enable", "POST", "/api/v1/drives/d0/commands/enable", R"({"now": 1})", 400},
      {"no token", "PUT", ac, R"({"value": 5})", 401, {}, false},
      {"a wrong token",
       "PUT",
       ac,
       R"({"value": 5})",
       403,
       {{"Authorization", "Bearer " + std::string(64, '0')}},
       false},
      {"not a bearer token",
       "PUT",
       ac,
       R"({"value": 5})",
       401,
       {{"Authorization", "Basic eDp5"}},
       false},
      {"a foreign Host", "PUT", ac, R"({"value": 5})", 403, {{"Host", "evil.example:8077"}}},
      {"a foreign Origin", "PUT", ac, R"({"value": 5})", 403, {{"Origin", "http://evil.example"}}},
      {"a body over 64 KiB", "PUT", ac, std::string(100 * 1024, ' '), 413},
      {"a body of 3 MiB", "PUT", ac, std::string(3 * 1024 * 1024, '{'), 413},
      {"a wrong method", "GET", "/api/v1/stop-all", "", 405},
      {"an unknown route", "GET", "/api/v2/drives", "", 404},
  };
  // Taken before the first case and compared after the last, as most rows aim at AccelerationRate,
  // whose code on the drive is AC.
  std::string before = drives_[0].param("AC").value_or("");
  drives_[0].clear_requests();
  for (const Case& c : cases) {
    auto r = server_.Call(c.method, c.path, c.body, c.token, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 200);
    // This has to be an assertion that ends the test, because looking up a key in an array or a
    // string throws.
    ASSERT_TRUE(r.json.is_object()) << c.what << ": " << r.body.substr(0, 200);
    EXPECT_TRUE(r.json["code"].is_number_integer()) << c.what;
    EXPECT_TRUE(r.json["description"].is_string() &&
                !r.json["description"].get<std::string>().empty())
        << c.what;
  }
  // A command that slipped out after its error reply gets five poll periods to reach the drive
  // before the log is read.
  std::this_thread::sleep_for(Ms(100));
  EXPECT_EQ(drives_[0].param("AC").value_or(""), before);
  // The value alone would not be enough: a write of the same number, or an enable, leaves AC as it
  // was but shows up here.
  EXPECT_EQ(Changes(drives_[0]), std::vector<std::string>{});
  // The server still serves.
  EXPECT_EQ(server_.Get("/api/v1/drives/d0").status, 200);
}

TEST_P(Api, ParametersAreReadAndWrittenOnTheDrive) {
  auto list = server_.Get("/api/v1/drives/d1/parameters");
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_GT(list.json.size(), 50u);
  bool found = false;
  for (const auto& p : list.json) {
    for (const char* key : {"name", "code", "type", "writable", "value"})
      ASSERT_TRUE(p.contains(key)) << p.dump();
    if (p["name"] == "AccelerationRate") {
      found = true;
      EXPECT_EQ(p["code"], "AC");
      EXPECT_EQ(p["type"], "real");
      EXPECT_EQ(p["writable"], true);
      // The expected value is read from the simulated drive and not written down here, so the test
      // does not depend on the drive's starting value.
      EXPECT_DOUBLE_EQ(p["value"].get<double>(), std::stod(*drives_[1].param("AC")));
    }
  }
  EXPECT_TRUE(found);
  auto put =
      server_.Call("PUT", "/api/v1/drives/d1/parameters/AccelerationRate", R"({"value": 12.5})");
  ASSERT_EQ(put.status, 200) << put.body;
  // The drive keeps the value as text with three decimals, so 12.5 has to be found as "12.500".
  // The GET after it must give the number back unchanged.
  EXPECT_EQ(drives_[1].param("AC"), "12.500");
  auto get = server_.Get("/api/v1/drives/d1/parameters/AccelerationRate");
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_DOUBLE_EQ(get.json["value"].get<double>(), 12.5);
  EXPECT_EQ(server_.Get("/api/v1/drives/d1/parameters/Nothing").status, 404);
}

TEST_P(Api, CommandsReachTheDrive) {
  struct Case {
    std::string command, body, sent;
  };
  // The order counts. Enable follows disable so that the drive can move, and move-absolute stands
  // last so that neither stop cuts it short; the wait after the loop depends on the drive reaching
  // 4000.
  const Case cases[] = {
      {"disable", "", "MD"},     {"enable", "", "ME"},
      {"alarm-reset", "", "AR"}, {"stop", "", "SK"},
      {"jog-stop", "", "SJ"},    {"move-absolute", R"({"position": 4000})", "FP4000"},
  };
  for (const Case& c : cases) {
    drives_[0].clear_requests();
    auto r = server_.Call("POST", "/api/v1/drives/d0/commands/" + c.command, c.body);
    EXPECT_EQ(r.status, 200) << c.command << ": " << r.body;
    auto got = drives_[0].commands();
    // The log also holds the poll's queries, so the command is searched for and not expected at a
    // fixed place.
    EXPECT_NE(std::find(got.begin(), got.end(), c.sent), got.end()) << c.command;
  }
  // A relative move goes out as an absolute one from the position read just before.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The relative move is worked out from the current position, so it must not start while the
  // drive is still on its way. From 4000, a move of -1000 gives the target 3000 and the command
  // FP3000; from 3500 it would give FP2500.
  while (server_.Get("/api/v1/drives/d0").json["signals"]["position"] != 4000 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(Ms(20));
  }
  drives_[0].clear_requests();
  auto r =
      server_.Call("POST", "/api/v1/drives/d0/commands/move-relative", R"({"position": -1000})");
  EXPECT_EQ(r.status, 200) << r.body;
  auto got = drives_[0].commands();
  EXPECT_NE(std::find(got.begin(), got.end(), "FP3000"), got.end());
}

TEST_P(Api, StopAllNeedsNoTokenAndStopsEveryDrive) {
  drives_[0].clear_requests();
  drives_[1].clear_requests();
  // The last argument leaves the token out, so a stop must succeed for a caller who may do nothing
  // else.
  auto r = server_.Call("POST", "/api/v1/stop-all", "", false);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["drives"].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The log is read right after the reply with no wait, so SK has to reach both drives before
    // the server answers.
    auto got = drives_[i].commands();
    EXPECT_NE(std::find(got.begin(), got.end(), "SK"), got.end()) << i;
  }
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d1/commands/stop", "", false).status, 200);
}

TEST_P(Api, MetricsInfoAndThePage) {
  auto m = server_.Get("/metrics");
  ASSERT_EQ(m.status, 200);
  EXPECT_NE(m.headers["Content-Type"].find("text/plain"), std::string::npos);
  // Lines whose value changes from run to run are matched up to the space before the value. State
  // and alarm have known values on a healthy drive and are matched with them.
  for (const char* line :
       {"nolvik_drive_position{drive=\"d0\"} ", "nolvik_drive_velocity{drive=\"d1\"} ",
        "nolvik_drive_state{drive=\"d0\"} 1", "nolvik_drive_alarm{drive=\"d0\"} 0",
        "nolvik_periods_overrun_total{drive=\"d0\"} ",
        "nolvik_round_trip_seconds_bucket{drive=\"d0\",le=\"+Inf\"} ",
        "nolvik_clients_connected "}) {
    EXPECT_NE(m.body.find(line), std::string::npos) << line;
  }
  auto info = server_.Get("/api/v1/info");
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(info.json["poll_hz"], 50);
  EXPECT_EQ(info.json["signals"].size(), 4u);
  EXPECT_FALSE(info.json["status_bits"].empty());
  auto page = server_.Get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers["Content-Type"].find("text/html"), std::string::npos);
}

// The page, its files and the API tell a browser the same: its own files only, the stream
// on the same host, no frame, no referrer, no sniffing.
TEST_P(Api, EveryReplyCarriesTheBrowserPolicy) {
  // The whole header is compared as one string, so the order of the directives and the spacing
  // count as well. The host includes the port, since a browser treats another port as another
  // source.
  const std::string host = kHost + ":" + std::to_string(kPort);
  const std::string policy = "default-src 'self'; connect-src 'self' ws://" + host + " wss://" +
                             host +
                             "; object-src 'none'; base-uri 'none'; form-action 'self'; "
                             "frame-ancestors 'none'";
  // The list mixes the page, a script, JSON, plain text and a file that does not exist, so error
  // replies are held to the same headers as good ones.
  for (const char* target : {"/", "/app.js", "/api/v1/drives", "/metrics", "/nope.js"}) {
    auto r = server_.Get(target);
    EXPECT_EQ(r.headers["Content-Security-Policy"], policy) << target;
    EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff") << target;
    EXPECT_EQ(r.headers["Referrer-Policy"], "no-referrer") << target;
    EXPECT_EQ(r.headers["X-Frame-Options"], "DENY") << target;
  }
  // A Host that passes the guard but carries more than a host and port adds no source.
  auto odd = server_.Get("/", {{"Host", "localhost:1;script-src *"}});
  EXPECT_EQ(odd.status, 200);
  // Copied as it stands, the semicolon in this Host would end the connect-src directive and open a
  // script-src of the sender's choosing.
  EXPECT_EQ(odd.headers["Content-Security-Policy"].find("script-src"), std::string::npos);
}

// Only the page's own files are served from the web root, whatever else lies there.
TEST_P(Api, NothingButThePageFilesIsServed) {
  for (const char* file : {"/app.js", "/style.css", "/favicon.svg", "/uPlot.esm.js"}) {
    EXPECT_EQ(server_.Get(file).status, 200) << file;
  }
  // These are build files that could lie in or near the web root, climbs out of it both plain and
  // percent-encoded (%2e%2e is ".."), a hidden file, and near misses of the page's own path.
  for (const char* target :
       {"/cmake_install.cmake", "/CMakeFiles/nolvikd_web.dir/build.make", "/Makefile",
        "/build.ninja", "/CMakeLists.txt", "/../nolvikd", "/../../etc/passwd", "/.hidden.js",
        "/web/index.html", "/index.html/", "/%2e%2e/nolvikd"}) {
    auto r = server_.Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.json["code"], 404) << target;
  }
  // The build tree's web root holds the page's files and nothing of CMake's.
  std::filesystem::path root = std::filesystem::path(NOLVIKD_PATH).parent_path() / "web";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  // Requests can only rule out the names that were tried, so the directory itself is walked too. A
  // subdirectory such as CMakeFiles fails the regular-file check.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(entry.is_regular_file()) << name;
    EXPECT_EQ(name.find("CMake"), std::string::npos) << name;
    EXPECT_FALSE(name.ends_with(".cmake") || name.ends_with(".ninja") || name == "Makefile")
        << name;
  }
}

// Every path and method of docs/api/openapi.yaml is served, and no other method on them.
TEST_P(Api, TheOpenApiDocumentMatchesTheRoutesServed) {
  // The document is read line by line and not by a YAML parser, so the test relies on its
  // indentation: paths at two spaces, methods at four.
  std::ifstream in(std::string(NOLVIK_SOURCE_DIR) + "/docs/api/openapi.yaml");
  ASSERT_TRUE(in);
  std::map<std::string, std::set<std::string>> paths;
  std::string line;
  std::string path;
  bool in_paths = false;
  while (std::getline(in, line)) {
    if (line == "paths:") {
      in_paths = true;
      continue;
    }
    // The first line that starts in column one ends the section. "paths:" starts there too, which
    // is why it is handled before this check.
    if (in_paths && !line.empty() && line[0] != ' ') break;
    if (!in_paths) continue;
    // Cuts the two leading spaces and the closing colon: "  /metrics:" has 11 characters, and 8 of
    // them from index 2 give "/metrics".
    if (line.rfind("  /", 0) == 0 && line.back() == ':') path = line.substr(2, line.size() - 3);
    for (const char* m : {"get", "put", "post", "delete"}) {
      if (line == std::string("    ") + m + ":") paths[path].insert(m);
    }
  }
  // If the layout changed and nothing matched, the map would be empty and the loop below would
  // pass without checking a thing.
  ASSERT_GE(paths.size(), 9u);
  for (const auto& [documented, methods] : paths) {
    std::string target = documented;
    // The placeholders become names that exist. With an unknown drive, a 404 could come from the
    // name and would say nothing about the route.
    for (auto [from, to] :
         {std::pair{"{name}", "d0"}, {"{parameter}", "AccelerationRate"}, {"{command}", "stop"}}) {
      auto at = target.find(from);
      if (at != std::string::npos) target.replace(at, std::string(from).size(), to);
    }
    for (const char* m : {"get", "put", "post", "delete"}) {
      std::string upper = m;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      auto r = server_.Call(upper, target, upper == "PUT" ? R"({"value": 30})" : "");
      // A documented method may still answer 400 or another error, since this test is about
      // routing; 404 and 405 alone mean it is not served. An undocumented method must give exactly
      // 405, which says the path is known and the method is not.
      if (methods.count(m)) {
        EXPECT_NE(r.status, 404) << upper << " " << target << ": " << r.body.substr(0, 200);
        EXPECT_NE(r.status, 405) << upper << " " << target;
      } else {
        EXPECT_EQ(r.status, 405) << upper << " " << target << " is served but not documented";
      }
    }
  }
}

}  // namespace
