// The physical limit for many drives: a plain client with one socket per drive that sends
// every request at once and then collects the replies as they come.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raw_client.h"

namespace bench {

class FanOutClient {
 public:
  // Null when any drive cannot be reached.
  static std::unique_ptr<FanOutClient> Connect(const std::vector<std::string>& addresses,
                                               Mode mode);

  // Sends `frame` to every drive, then waits up to `timeout_ms` for all replies; returns
  // the number of drives that answered.
  int RoundTrip(std::string_view frame, int timeout_ms);

 private:
  std::vector<std::unique_ptr<RawClient>> clients_;
};

}  // namespace bench
