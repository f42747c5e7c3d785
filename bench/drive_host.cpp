/*
 * Runs simulated drives in a child process and holds both sides of its protocol. The child starts
 * its drives, prints one line, "ready" or an error, and serves until its standard input closes.
 * DriveHost turns a DriveSet into the child's arguments and waits for that line; destroying it
 * closes the input and so stops the drives.
 */
#include "drive_host.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "environment.h"
#include "sim/drive.h"

namespace bench {
namespace {

constexpr int kReadyWaitMs = 10000;
// The drives' request records grow with every request; they are emptied this often.
constexpr int kClearIntervalMs = 100;

}  // namespace

int ServeDrives(const DriveSet& set) {
  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives;
  for (int k = 0; k < set.count; ++k) {
    auto d = std::make_unique<nolvik::sim::Drive>(DriveAddress(set.first_node + k, set.block));
    std::string error;
    if (!d->Start(&error)) {
      std::printf("error %s\n", error.c_str());
      std::fflush(stdout);
      return 1;
    }
    // The same value LibraryWrite sends, so a write asks for no change.
    d->set_param("AC", "25.000");
    d->set_reply_delay(std::chrono::microseconds(set.reply_delay_us));
    // Silent drives are started like the others and then lose everything; with count 65 and silent
    // 1 that is k = 64, the last.
    if (k >= set.count - set.silent) d->set_faults({.loss = 1.0});
    drives.push_back(std::move(d));
  }
  std::printf("ready\n");
  // Standard output is a pipe here and fully buffered: without the flush the parent would wait out
  // its whole timeout.
  std::fflush(stdout);
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, kClearIntervalMs) > 0) {
      char buf[64];
      // Input that does arrive is discarded; only its end or a read error stops the loop.
      if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    }
    for (auto& d : drives) d->clear_requests();
  }
  for (auto& d : drives) d->Stop();
  return 0;
}

DriveHost::DriveHost(const DriveSet& set)
    : child_({"--serve-drives", std::to_string(set.count), "--serve-first-node",
              std::to_string(set.first_node), "--serve-delay-us",
              std::to_string(set.reply_delay_us), "--serve-silent", std::to_string(set.silent),
              "--serve-block", std::to_string(set.block)}) {
  if (!child_.started()) {
    error_ = "cannot start the drive host";
    return;
  }
  std::string line = child_.ReadLine(kReadyWaitMs);
  ready_ = line == "ready";
  // The child's own error line is passed on; an empty one means that it exited or stayed mute for
  // kReadyWaitMs.
  if (!ready_) error_ = line.empty() ? "the drive host did not start" : line;
}

}  // namespace bench
