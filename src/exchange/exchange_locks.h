// The locks one attempt, or one batch, holds on its drives, taken in one order everywhere:
// the command mutex (default mode only, and not inside a PerDriveScope), the start gate, then each
// drive's exchange lock in ascending node order. A batch holds all of its drives at once; taking
// them in node order keeps two batches from waiting for each other.
#pragma once

#include <memory>
#include <vector>

#include "drive/drive.h"
#include "exchange/host.h"

namespace nolvik {

class ExchangeLocks {
 public:
  // The mode is read once here: a change applies to attempts that start after it.
  ExchangeLocks(ExchangeHost& host, std::vector<std::shared_ptr<Drive>> drives);
  ~ExchangeLocks();
  ExchangeLocks(const ExchangeLocks&) = delete;
  ExchangeLocks& operator=(const ExchangeLocks&) = delete;

 private:
  ExchangeHost& host_;
  const bool process_wide_;
  std::vector<std::shared_ptr<Drive>> drives_;  // ascending, each once
};

}  // namespace nolvik
