// A batch of framed commands run at once on the calling thread: entries for different
// drives overlap their sends and waits, entries for one drive run one after another in
// index order, each entry as ExecuteWithRetry runs a command.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error_record.h"
#include "exchange/batch_reconnects.h"
#include "exchange/context.h"

namespace nolvik {

struct BatchEntry {
  uint16_t node = 0;
  std::string command;   // empty: fails with 105, nothing sent
  std::string expected;  // empty: any reply frame ends the wait
  int result = 0;        // out: 1 or 0
  std::string reply;     // out: the reply text, as ExecuteWithRetry leaves it
  ErrorEntry failure;    // out: the entry's own failure, code 0 after a success
};

// Runs the entries. Failures go into the entries only, never into the error records: the
// caller records the one it reports. With `silence`, an entry that has run that long with
// nothing received for its current attempt ends as not answered (102), without further
// attempts, and so do the drive's later entries: one drive that stopped answering cannot
// hold the others' outcomes for its whole time-out.
void RunBatch(ExchangeContext& cx, BatchReconnects& reconnects, std::vector<BatchEntry>& entries,
              std::optional<std::chrono::steady_clock::duration> silence = std::nullopt);

}  // namespace nolvik
