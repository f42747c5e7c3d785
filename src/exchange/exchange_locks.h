// The locks one attempt, or one batch, holds on its drives (exchange/command.cpp), taken in one
// order everywhere: the command mutex (default mode only, and not inside a PerDriveScope), the
// start gate, then each drive's exchange lock in ascending node order. A batch holds all of its
// drives at once; taking them in node order keeps two batches from waiting for each other.
#pragma once

#include <span>

#include "drive/drive.h"
#include "exchange/context.h"

namespace nolvik {

class ExchangeLocks {
 public:
  // The mode is read once here: a change applies to attempts that start after it.
  ExchangeLocks(ExchangeContext& cx, Drive& drive);
  // `drives` ascending by node, each once; the caller keeps them alive.
  ExchangeLocks(ExchangeContext& cx, std::span<Drive* const> drives);
  ~ExchangeLocks();
  ExchangeLocks(const ExchangeLocks&) = delete;
  ExchangeLocks& operator=(const ExchangeLocks&) = delete;

 private:
  void Take();

  ExchangeContext& cx_;
  const bool process_wide_;
  Drive* const one_ = nullptr;
  const std::span<Drive* const> drives_;
};

}  // namespace nolvik
