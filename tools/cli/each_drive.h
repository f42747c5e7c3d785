// One command to many drives, each drive with its own outcome: the one place status and
// monitor talk to several drives at once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace nvcli {

struct Exchange {
  Exchange(uint16_t to, std::string text, std::string reply_prefix)
      : node(to), command(std::move(text)), prefix(std::move(reply_prefix)) {}
  uint16_t node = 0;
  std::string command;
  std::string prefix;  // the reply must hold it ("SC="); empty takes any reply
  bool ok = false;
  std::string value;  // the value text after the prefix
  LastError error;    // when !ok
};

// Runs every exchange and records its own outcome; a silent drive fails only its own.
void ExecuteEach(Session& session, std::vector<Exchange>& exchanges);

}  // namespace nvcli
