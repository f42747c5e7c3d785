// The command-line tool over several silent drives: status and monitor read every drive in
// one batch and ping pings from one thread per drive, so the silent drives cost one
// time-out together rather than one each.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"
#include "support/test_env.h"

#ifdef NOLVIK_CLI_PATH

namespace {

using namespace std::chrono_literals;
using nvtest::CliRun;
using nvtest::JsonLines;
using nvtest::RunCli;

constexpr int kTimeoutMs = 400;
const std::vector<std::string> kAnswering = {nvtest::Address(2), nvtest::Address(3)};
const std::vector<std::string> kSilent = {nvtest::Address(4), nvtest::Address(5),
                                          nvtest::Address(6)};

class ToolManyDrives : public nvtest::CliTest {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> all = kAnswering;
    all.insert(all.end(), kSilent.begin(), kSilent.end());
    StartDrives(all, nvtest::Port(), [](int node, nolvik::sim::Drive& d) {
      d.set_realistic(true);
      if (node > static_cast<int>(kAnswering.size())) d.set_faults({.loss = 1.0});
    });
  }
  static std::string Drives(bool tcp) {
    std::string args = "--timeout " + std::to_string(kTimeoutMs);
    for (const auto& a : kAnswering) args += " -d " + a;
    for (const auto& a : kSilent) args += " -d " + a;
    return args + (tcp ? " --tcp --json " : " --json ");
  }
};

TEST_F(ToolManyDrives, SilentDrivesCostOneTimeOutTogether) {
  // One after the other the three silent drives would take three time-outs. status and
  // monitor prepare the drives first, so they take two; the rest is slack for a tool started
  // under a sanitizer on a loaded machine.
  const auto limit = std::chrono::milliseconds(2 * kTimeoutMs + kTimeoutMs * 3 / 4);
  for (bool tcp : {false, true}) {
    for (const char* command : {"status", "monitor --count 1", "ping"}) {
      SCOPED_TRACE(std::string(tcp ? "tcp " : "udp ") + command);
      auto start = nvtest::Clock::now();
      CliRun run = RunCli(Drives(tcp) + command);
      auto took = nvtest::Since(start);
      EXPECT_EQ(run.exit_code, 5) << run.output;
      auto records = JsonLines(run.out);
      ASSERT_EQ(records.size(), 5u) << run.out;
      for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k]["node"], k + 1) << "in node order";
        EXPECT_EQ(records[k]["ok"], k < kAnswering.size()) << records[k];
      }
      EXPECT_EQ(records[2]["error"]["code"], 102);
      EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
      EXPECT_LT(took, limit);
    }
  }
}

}  // namespace

#endif
