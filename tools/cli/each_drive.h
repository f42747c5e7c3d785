// One command to many drives, each drive with its own outcome: the one place status and
// monitor talk to several drives at once.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nolvik.h"
#include "session.h"

namespace nvcli {

struct Exchange {
  Exchange(uint16_t to, std::string text, std::string reply_prefix)
      : node(to), command(std::move(text)), prefix(std::move(reply_prefix)) {}
  uint16_t node = 0;
  std::string command;
  std::string prefix;  // the reply must hold it ("SC="); empty takes any reply
  bool ok = false;
  std::string reply;  // the reply text, as ExecuteVexlCommand hands it out
  LastError error;    // when !ok
};

// Runs every exchange and records its own outcome; a silent drive fails only its own.
void ExecuteEach(Session& session, std::vector<Exchange>& exchanges);

// work(node) for every node, with several nodes each on a thread of its own in parallel mode,
// so that a silent drive costs only its own time-out; the results in the order of `nodes`.
template <typename Work>
auto OnEachDrive(const std::vector<uint16_t>& nodes, Work work)
    -> std::vector<decltype(work(uint16_t{}))> {
  std::vector<decltype(work(uint16_t{}))> results(nodes.size());
  if (nodes.size() == 1) {
    results[0] = work(nodes[0]);
    return results;
  }
  NolvikSetParallelDrives(1);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < nodes.size(); ++k)
    threads.emplace_back([&, k] { results[k] = work(nodes[k]); });
  for (auto& t : threads) t.join();
  NolvikSetParallelDrives(0);
  return results;
}

}  // namespace nvcli
