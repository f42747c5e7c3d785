/*
 * Sends stop-and-kill to each configured drive from a thread of its own, so waiting for one drive
 * does not hold back the order to the next.
 */
#include "core/stop_drives.h"

#include <thread>

#include "core/describe.h"
#include "nolvik.h"

namespace nolvikd {

std::vector<std::string> StopEveryDrive(const Config& config) {
  NolvikSetParallelDrives(1);
  SetExecuteTimeOut(config.server.timeout_ms);
  SetExecuteRetryTimes(static_cast<uint8_t>(std::max(config.server.retries, 2)));
  ClearAllAxes();
  for (const DriveConfig& d : config.drives) AddAxis(d.address.c_str());
  Open(config.server.tcp ? 1 : 0);
  // One slot per drive, so the threads write without a lock; slots left empty mean success and are
  // erased after the join.
  std::vector<std::string> failures(config.drives.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < config.drives.size(); ++i) {
    threads.emplace_back([&, i] {
      // Nodes count from 1 in AddAxis order.
      auto node = static_cast<uint16_t>(i + 1);
      if (WriteStopAndKill(node, 0) != 1) {
        failures[i] = config.drives[i].name + ": " + ThreadFailure().description;
        return;
      }
      WriteWatchDogEnable(node, 0);
    });
  }
  for (auto& t : threads) t.join();
  Close();
  std::erase_if(failures, [](const std::string& f) { return f.empty(); });
  return failures;
}

}  // namespace nolvikd
