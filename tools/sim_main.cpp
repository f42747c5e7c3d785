// nolvik-sim: serves believable simulated drives on loopback addresses, over UDP and TCP at
// once, until Ctrl-C or the end of --duration.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/traffic_capture.h"
#include "sim/capture.h"
#include "sim/drive.h"

namespace {

// Turns the command line into a list of loopback addresses, starts one simulated drive on each,
// then sleeps until a signal or the time limit ends the run. Addresses are held as host-order
// numbers, so range checks and counting upwards are plain arithmetic, and become text again for
// binding and messages. The order in main matters: stop signals are blocked before any drive
// starts, and the capture is running before the first drive and outlives the last. With --verbose,
// each drive's observer hands its requests and planned replies to a printer shared by all drives.
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;
constexpr uint32_t kLoopbackNet = 0x7F000000;
constexpr uint32_t kLoopbackMask = 0xFF000000;
constexpr uint32_t kFirstDefault = 0x7F000002;  // 127.0.0.2

std::string AddressText(uint32_t value) {
  in_addr a{htonl(value)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// The address as a number when it is a dotted IPv4 loopback address.
std::optional<uint32_t> LoopbackValue(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  uint32_t value = ntohl(a.s_addr);
  if ((value & kLoopbackMask) != kLoopbackNet) return std::nullopt;
  return value;
}

// Printable form of wire bytes: text as it is, everything else as \xNN.
std::string Printable(const std::string& bytes) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from turning negative, which would print as more
  // than two hex digits.
  for (unsigned char c : bytes) {
    // The backslash is escaped as \x5C, so a backslash in the output can only begin an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}

// Flattens a plan into one reply string, with "(drop)" standing in for each dropped step, and
// prints it beside the request as a single line.
void PrintTraffic(const std::string& address, const nolvik::sim::Request& request,
                  const nolvik::sim::Plan& plan) {
  static std::mutex print_mutex;
  std::string reply;
  for (const auto& step : plan) {
    if (step.drop) {
      reply += "(drop)";
      continue;
    }
    reply += step.bytes;
  }
  std::string shown = request.framed ? request.command : Printable(request.bytes);
  // Vexl replies are shown as their text; anything else byte for byte.
  bool frame = reply.size() >= 3 && reply[0] == '\0' && reply[1] == '\x07' && reply.back() == '\r';
  std::string answer = plan.empty() ? "(no reply)"
                       : frame      ? Printable(reply.substr(2, reply.size() - 3))
                                    : Printable(reply);
  // The text is built before the lock is taken, so the mutex, one for all drives, is held only
  // while a whole line is written and flushed.
  std::lock_guard lock(print_mutex);
  std::printf("%s %s <- %s -> %s\n", address.c_str(), request.tcp ? "tcp" : "udp", shown.c_str(),
              answer.c_str());
  std::fflush(stdout);
}

// Returns the usage exit code, so a caller can report the address and leave main in one statement.
int NotLoopback(const std::string& text) {
  std::fprintf(stderr,
               "nolvik-sim: %s is not a loopback address; simulated drives serve only "
               "127.0.0.0/8\n",
               text.c_str());
  return kExitUsage;
}

// A 16-bit word in hex, with or without 0x: "1008", "0x0008".
std::optional<uint32_t> AlarmWord(const std::string& text) {
  // The prefix has to go first because from_chars does not accept "0x" in base 16.
  std::string digits = text.starts_with("0x") || text.starts_with("0X") ? text.substr(2) : text;
  // At most four digits keeps the value within 0xFFFF; a bare "0x" ends up empty here and is
  // refused.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Parsing must also reach the end of the text: "12G" stops at the G and is rejected instead of
  // being read as 0x12.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Serves simulated Vexl drives on loopback addresses (UDP 7775 and TCP 7776).",
               "nolvik-sim"};
  int count = 1;
  std::string base;
  std::vector<std::string> addresses;
  double duration = 0;
  double loss = 0;
  double busy = 0;
  int delay = 0;
  int reply_delay_us = 0;
  uint32_t seed = 1;
  bool verbose = false;
  std::string trace;
  std::string alarm;
  app.set_version_flag("--version", "nolvik-sim " NOLVIK_VERSION);
  auto* drives_option =
      app.add_option("--drives,-n", count, "Number of drives, from --base upwards")
          ->check(CLI::Range(1, 4096));
  auto* base_option = app.add_option("--base,-b", base,
                                     "Address of the first drive, the others on the addresses "
                                     "after it (default 127.0.0.2; 127.0.0.0/8 only)")
                          ->option_text("ADDR");
  app.add_option("--address,-a", addresses, "Address of a drive (repeatable; 127.0.0.0/8 only)")
      ->option_text("ADDR")
      ->excludes(drives_option)
      ->excludes(base_option);
  app.add_option("--duration", duration, "Seconds to run; 0 runs until Ctrl-C")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--loss", loss, "Share of requests left unanswered, 0 to 1")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--delay", delay, "Milliseconds added before every reply")
      ->check(CLI::Range(0, 60000));
  app.add_option("--reply-delay-us", reply_delay_us,
                 "Microseconds every drive waits before it answers, for each request on its own")
      ->check(CLI::Range(0, 60000000));
  app.add_option("--busy", busy, "Share of requests answered busy (*), 0 to 1")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--seed", seed, "Seed of the fault generator, for repeatable runs");
  app.add_option("--alarm", alarm,
                 "Alarm word (hex, as \"AL\" reads it) every drive raises at start, as a fault "
                 "of its own; the alarm reset (AR) clears it")
      ->option_text("WORD")
      ->check([](const std::string& text) {
        return AlarmWord(text) ? std::string() : "not a 16-bit hex word: " + text;
      });
  app.add_flag("-v,--verbose", verbose, "Print every request and its reply");
  app.add_option("--trace", trace,
                 "Capture the drives' traffic into this pcapng file (%p: the process ID)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    // Help and version requests also arrive as a ParseError, but with code 0; every other parse
    // error is folded into the one usage code.
    return code == 0 ? 0 : kExitUsage;
  }

  std::vector<uint32_t> values;
  std::set<uint32_t> seen;
  for (const std::string& text : addresses) {
    auto value = LoopbackValue(text);
    if (!value) return NotLoopback(text);
    // Duplicates are compared as numbers; the vector beside the set keeps the order given on the
    // command line.
    if (!seen.insert(*value).second) {
      std::fprintf(stderr, "nolvik-sim: the address %s is named twice\n",
                   AddressText(*value).c_str());
      return kExitUsage;
    }
    values.push_back(*value);
  }
  if (values.empty()) {
    uint32_t first = kFirstDefault;
    if (!base.empty()) {
      auto value = LoopbackValue(base);
      if (!value) return NotLoopback(base);
      first = *value;
    }
    // The last drive must stay inside 127.0.0.0/8 too.
    if (kLoopbackNet + ~kLoopbackMask - first < static_cast<uint32_t>(count - 1)) {
      std::fprintf(stderr, "nolvik-sim: %d drives from %s run past 127.255.255.255\n", count,
                   AddressText(first).c_str());
      return kExitUsage;
    }
    for (int i = 0; i < count; ++i) values.push_back(first + static_cast<uint32_t>(i));
  }

  // Ctrl-C and SIGTERM are taken by sigtimedwait below; the server threads, started by the
  // first drive, inherit the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // A signal that arrives while drives are still starting stays pending and is picked up by the
  // wait below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Started before the drives, so it sees their first packet, and stopped after them.
  nolvik::capture::TrafficCapture capture;
  if (!trace.empty()) {
    std::string path = nolvik::capture::ExpandProcessId(trace, getpid());
    if (int error = capture.Start(path)) {
      std::fprintf(stderr, "nolvik-sim: cannot open the capture file %s: %s\n", path.c_str(),
                   std::strerror(error));
      return kExitStartFailed;
    }
    nolvik::sim::SetCapture(&capture);
  }

  nolvik::sim::FaultSettings faults;
  faults.loss = loss;
  faults.busy = busy;
  faults.delay = std::chrono::milliseconds(delay);
  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string address = AddressText(values[i]);
    auto drive = std::make_unique<nolvik::sim::Drive>(address);
    drive->set_realistic(true);
    drive->set_recording(false);
    // Each drive gets its own seed, so faults do not fall in step across drives yet repeat from
    // run to run: --seed 5 with three drives gives 5, 6 and 7.
    faults.seed = seed + static_cast<uint32_t>(i);
    drive->set_faults(faults);
    drive->set_reply_delay(std::chrono::microseconds(reply_delay_us));
    // The dereference relies on the option's check, which has already refused any word that
    // AlarmWord cannot read.
    if (!alarm.empty()) drive->raise_alarm(*AlarmWord(alarm));
    if (verbose) {
      drive->set_observer(
          [address](const nolvik::sim::Request& request, const nolvik::sim::Plan& plan) {
            PrintTraffic(address, request, plan);
          });
    }
    std::string error;
    if (!drive->Start(&error)) {
      std::fprintf(stderr, "nolvik-sim: cannot serve %s: %s\n", address.c_str(), error.c_str());
      return kExitStartFailed;
    }
    drives.push_back(std::move(drive));
  }
  // front() and back() need at least one drive, which holds because --drives is at least 1 when no
  // address is named.
  std::printf("nolvik-sim: %zu drive%s on %s%s%s (UDP %u, TCP %u); Ctrl-C stops\n", drives.size(),
              drives.size() == 1 ? "" : "s", drives.front()->address().c_str(),
              drives.size() > 1 ? " .. " : "",
              drives.size() > 1 ? drives.back()->address().c_str() : "",
              nolvik::sim::Drive::kUdpPort, nolvik::sim::Drive::kTcpPort);
  std::fflush(stdout);

  timespec limit{};
  if (duration > 0) {
    limit.tv_sec = static_cast<time_t>(duration);
    // The fraction becomes nanoseconds: 2.5 gives 2 seconds and 500000000 nanoseconds.
    limit.tv_nsec = static_cast<long>((duration - std::floor(duration)) * 1e9);
  }
  for (;;) {
    int signal = duration > 0 ? sigtimedwait(&stop_signals, nullptr, &limit)
                              : sigwaitinfo(&stop_signals, nullptr);
    // A caught signal returns its number, and an expired limit fails with EAGAIN; both end the
    // loop. Only an interrupted wait is begun again.
    if (signal >= 0 || errno != EINTR) break;
  }
  // Drives stop first, then the capture is detached, and only then is it stopped, the reverse of
  // the start.
  for (auto& drive : drives) drive->Stop();
  nolvik::sim::SetCapture(nullptr);
  bool trace_failed = capture.State() == nolvik::capture::kCaptureFailed;
  capture.Stop();
  // A failed capture only earns a warning; the exit code stays 0 because the drives themselves
  // were served.
  if (trace_failed) {
    std::fprintf(stderr, "nolvik-sim: writing the capture file failed; it ends early\n");
  }
  return 0;
}
