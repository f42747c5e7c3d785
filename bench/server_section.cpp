// The server: nolvikd polling N simulated drives that answer after 0.5 ms, four signals at
// F Hz, with 1 and 20 WebSocket clients, against a bare poll loop of the same drives through
// the library in the same run (the same batch each period, no server): the rate reached,
// the samples lost, reply-to-receive latency and the server's CPU against the loop's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drive_host.h"
#include "environment.h"
#include "library_ops.h"
#include "nolvik.h"
#include "process_stats.h"
#include "scenarios.h"
#include "server_process.h"
#include "stream_client.h"

namespace bench {
namespace {

// One DriveHost with this delay answers the bare loop and the server alike, so the delay weighs on
// both sides of the comparison.
constexpr int kReplyDelayUs = 500;
constexpr const char* kSignals[] = {"position", "velocity", "status", "alarm"};
constexpr const char* kListenHost = "127.0.150.1";
constexpr uint16_t kListenPort = 18150;
// Time left out of the figures: full-speed rounds in the bare loop, a plain sleep with the clients
// connected in a server run.
constexpr int kWarmUpMs = 1000;

// The cases are the product of the three lists. The full plan has 2 x 2 pairs of count and rate,
// each with one bare loop and two server runs: 12 measurements of 60 s, or 12 minutes before
// warm-up.
struct ServerPlan {
  std::vector<int> counts;
  std::vector<int> rates_hz;
  std::vector<int> clients;
  int seconds;
};

ServerPlan PlanFor(const Options& options) {
  // A positive server_seconds wins over both defaults, in quick mode too; zero or less picks 2 s
  // or 60 s.
  int seconds = options.server_seconds > 0 ? options.server_seconds : options.quick ? 2 : 60;
  if (options.quick) return {{16}, {100}, {1, 20}, seconds};
  return {{16, 64}, {50, 100}, {1, 20}, seconds};
}

std::string CaseName(int count, int hz) {
  return DriveCountText(count) + " " + std::to_string(hz) + " Hz";
}

// The query of each signal, from the library's own description of its readings.
struct Query {
  std::string command;
  std::string prefix;
};
// A signal the library does not describe is left out, which makes the batch smaller by one entry
// per drive.
std::vector<Query> SignalQueries() {
  std::vector<Query> queries;
  for (const char* name : kSignals) {
    NolvikReadingInfo info{};
    if (NolvikGetReadingInfo(NolvikFindReading(name), &info) == 1)
      queries.push_back({info.command, info.prefix});
  }
  return queries;
}

struct LoopResult {
  double rate_hz = 0;
  long overruns = 0;
  // Exchanges without success, summed over the periods; -1 means the drives could not be opened
  // and nothing was measured.
  long failed = 0;
  double cpu = 0;  // share of one core
};

// Every signal of every drive once per period in one NolvikExecuteMany, in parallel mode as
// the server runs; an overrun period is counted, not caught up.
LoopResult BarePollLoop(const std::vector<std::string>& addresses, int hz, int seconds) {
  LoopResult result;
  NolvikSetParallelDrives(1);
  // The batch numbers the drives from 1 in the order of addresses, which needs an axis list with
  // nothing left over from an earlier case.
  Close();
  ClearAllAxes();
  for (const std::string& a : addresses) AddAxis(a.c_str());
  if (Open(0) != 1) {
    result.failed = -1;
    return result;
  }
  // The entries hold bare c_str() pointers into these strings, so queries has to outlive run and
  // stay unchanged.
  const std::vector<Query> queries = SignalQueries();
  std::vector<NolvikExchange> entries;
  // One round: builds the batch anew, executes it, frees the strings it brought back and returns
  // how many exchanges failed. 16 drives with four signals make 64 entries; if 62 succeed, it
  // returns 2.
  auto run = [&] {
    entries.clear();
    for (size_t k = 0; k < addresses.size(); ++k) {
      for (const Query& q : queries) {
        entries.push_back({static_cast<uint16_t>(k + 1), q.command.c_str(), q.prefix.c_str(), 0, 0,
                           nullptr, nullptr});
      }
    }
    int ok = NolvikExecuteMany(entries.data(), static_cast<int32_t>(entries.size()));
    // Both strings go back to the library here, before the next clear() drops the only pointers to
    // them.
    for (auto& e : entries) {
      DeleteString(e.reply);
      DeleteString(e.description);
    }
    return static_cast<long>(entries.size()) - ok;
  };
  // 10,000,000 ns at 100 Hz and 20,000,000 ns at 50 Hz; hz must not be zero.
  const auto period = std::chrono::nanoseconds(1000000000 / hz);
  auto next = Clock::now();
  auto warm = next + std::chrono::milliseconds(kWarmUpMs);
  while (Clock::now() < warm) run();
  double cpu_start = ProcessCpuSeconds(0);
  auto start = Clock::now();
  auto end = start + std::chrono::seconds(seconds);
  long periods = 0;
  // The schedule starts with the measured span, since the warm-up rounds ran without pacing.
  next = start;
  while (Clock::now() < end) {
    result.failed += run();
    ++periods;
    next += period;
    auto now = Clock::now();
    // At 100 Hz a first round of 13 ms misses its 10 ms deadline: one overrun, and the next
    // deadline becomes 13 + 10 = 23 ms. Keeping the old schedule would let one slow round make
    // later ones count as late too.
    if (now > next) {
      ++result.overruns;
      next = now;
    } else {
      std::this_thread::sleep_until(next);
    }
  }
  // Measured rather than taken from seconds, because the last period may run past end.
  double elapsed = MicrosSince(start) / 1e6;
  result.cpu = (ProcessCpuSeconds(0) - cpu_start) / elapsed;
  result.rate_hz = periods / elapsed;
  CloseDrives();
  NolvikSetParallelDrives(0);
  return result;
}

struct ServerResult {
  std::string error;
  double rate_hz = 0;  // period messages per second, the slowest client's
  // Summed over the clients, so a loss seen by all of 20 clients counts 20 times.
  long lost = 0;
  long bad = 0;
  long silences = 0;  // drives marked silent, as one client saw them
  Summary latency;
  double p99_ms = 0;
  double cpu = 0;
  // The server's own count over the same time, summed over the drives: periods lost to a
  // late round and periods without a complete answer (negative when /metrics was unread).
  double overruns = -1;
  double missed = -1;
};

// Takes the value at index share * (size - 1), rounded down, without interpolation: 1000 values
// and 0.99 give 989.01, so index 989, the 990th smallest. It reorders the caller's vector, so pass
// one whose order no longer matters.
double Percentile(std::vector<double>& values, double share) {
  if (values.empty()) return 0;
  size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

ServerResult RunServer(const std::string& program, const std::string& dir,
                       const std::vector<std::string>& addresses, int hz, int clients,
                       int seconds) {
  ServerResult result;
  ServerProcess server({program, dir, kListenHost, kListenPort, hz, addresses, ""});
  if (!server.ok()) {
    result.error = server.error();
    return result;
  }
  // Declared after server, so an early return ends the clients before the server they are
  // connected to.
  std::vector<std::unique_ptr<StreamClient>> streams;
  for (int c = 0; c < clients; ++c) {
    streams.push_back(std::make_unique<StreamClient>(kListenHost, kListenPort));
    if (!streams.back()->ok()) {
      result.error = "WebSocket: " + streams.back()->error();
      return result;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs));
  for (auto& s : streams) s->Restart();
  // Only the difference over the measured span counts: 12 before and 15 after give 3. Reading the
  // totals before cpu_start, and after the closing CPU reading, keeps the cost of answering out of
  // the server's CPU figure.
  const double overruns = server.MetricTotal("nolvik_periods_overrun_total");
  const double missed = server.MetricTotal("nolvik_periods_missed_total");
  double cpu_start = server.CpuSeconds();
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double elapsed = MicrosSince(start) / 1e6;
  result.cpu = (server.CpuSeconds() - cpu_start) / elapsed;
  const double overruns_end = server.MetricTotal("nolvik_periods_overrun_total");
  const double missed_end = server.MetricTotal("nolvik_periods_missed_total");
  if (overruns >= 0 && overruns_end >= 0) result.overruns = overruns_end - overruns;
  if (missed >= 0 && missed_end >= 0) result.missed = missed_end - missed;
  std::vector<double> latency;
  // -1 stands for no rate yet, so the first client's rate is taken even when it is 0.
  result.rate_hz = -1;
  for (auto& s : streams) {
    StreamTally t = s->Take();
    double rate = t.messages / elapsed;
    if (result.rate_hz < 0 || rate < result.rate_hz) result.rate_hz = rate;
    result.lost += t.lost;
    result.bad += t.bad;
    // The clients watch the same drives, so the largest count is kept rather than a sum.
    result.silences = std::max(result.silences, t.silences);
    latency.insert(latency.end(), t.latency_ms.begin(), t.latency_ms.end());
  }
  streams.clear();
  // Has to come before Summarise, which is given the samples by move.
  result.p99_ms = Percentile(latency, 0.99);
  result.latency = Summarise(std::move(latency));
  return result;
}

// A run that could not be set up yields a single row with its error in place of the measurements.
void AddRows(Report& report, const std::string& name, int clients, const ServerResult& r,
             const LoopResult& bare) {
  const std::string who =
      name + ", " + std::to_string(clients) + (clients == 1 ? " client" : " clients") + ": ";
  if (!r.error.empty()) {
    report.Add({"server", who + "setup", "udp", 0, "", {}, {}, r.error});
    return;
  }
  std::string note = r.bad ? std::to_string(r.bad) + " messages unreadable" : "";
  report.Add({"server", who + "rate reached", "udp", r.rate_hz, "Hz", {}, {}, note});
  std::string where;
  // With either counter unread the row shows the clients' losses alone, without a note.
  if (r.overruns >= 0 && r.missed >= 0) {
    where = "server: " + std::to_string(std::lround(r.overruns)) + " drive periods overrun, " +
            std::to_string(std::lround(r.missed)) + " missed";
    // A silent drive's periods are neither: it is out of the rounds until it answers again.
    if (r.silences) where += ", " + std::to_string(r.silences) + " drives fell silent";
  }
  report.Add(
      {"server", who + "samples lost", "udp", static_cast<double>(r.lost), "", {}, {}, where});
  report.Add({"server", who + "latency p50", "udp", r.latency.median, "ms", r.latency, {}, ""});
  report.Add({"server", who + "latency p99", "udp", r.p99_ms, "ms", {}, {}, ""});
  // Stays empty when the loop's CPU reads as zero, which cannot be divided by. A server at 0.30 of
  // a core against a loop at 0.20 gives 1.5.
  std::optional<double> ratio;
  if (bare.cpu > 0) ratio = r.cpu / bare.cpu;
  report.Add({"server",
              who + "server CPU",
              "udp",
              r.cpu * 100,
              "% core",
              {},
              ratio,
              "ratio: against the bare poll loop"});
}

}  // namespace

void MeasureServer(const Options& options, Report& report) {
  const std::string program = BuiltServer();
  if (program.empty()) {
    report.Add({"server", "nolvikd", "", 0, "", {}, {}, "not built beside the benchmark"});
    return;
  }
  const ServerPlan plan = PlanFor(options);
  // One host of the largest count serves all cases; a smaller count talks to some of its drives
  // and leaves the rest idle.
  const int most = *std::max_element(plan.counts.begin(), plan.counts.end());
  DriveHost host({.count = most,
                  .first_node = 1,
                  .reply_delay_us = kReplyDelayUs,
                  .block = kServerDriveBlock});
  if (!host.ok()) {
    report.Add({"server", "drive host", "", 0, "", {}, {}, host.error()});
    return;
  }
  std::string dir = PrivateDir();
  for (int count : plan.counts) {
    std::vector<std::string> addresses = DriveAddresses(count, kServerDriveBlock);
    for (int hz : plan.rates_hz) {
      const std::string name = CaseName(count, hz);
      // Runs to its end before a server starts, so the two do not poll the drives at the same
      // time. The result is the yardstick for each number of clients.
      LoopResult bare = BarePollLoop(addresses, hz, plan.seconds);
      // Without the yardstick the server runs of this count and rate are skipped as well.
      if (bare.failed < 0) {
        report.Add({"server", name + ": bare poll loop", "udp", 0, "", {}, {}, "open failed"});
        continue;
      }
      std::string note = std::to_string(bare.overruns) + " overruns";
      if (bare.failed) note += ", " + std::to_string(bare.failed) + " failed";
      report.Add(
          {"server", name + ": bare poll loop rate", "udp", bare.rate_hz, "Hz", {}, {}, note});
      report.Add(
          {"server", name + ": bare poll loop CPU", "udp", bare.cpu * 100, "% core", {}, {}, ""});
      for (int clients : plan.clients) {
        AddRows(report, name, clients,
                RunServer(program, dir, addresses, hz, clients, plan.seconds), bare);
      }
    }
  }
}

}  // namespace bench
