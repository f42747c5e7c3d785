// The extensions for parallel drives: the mode setting and the batch of commands.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "api/guarded.h"
#include "base/text_block.h"
#include "exchange/batch.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"

using namespace nolvik;

// Only 0 and 1 are accepted. Any other value, such as 2 or -1, returns 0 and leaves the setting as
// it was.
int32_t NolvikSetParallelDrives(int32_t enable) {
  if (enable != 0 && enable != 1) return 0;
  App().settings.parallel.store(enable);
  return 1;
}

int32_t NolvikGetParallelDrives(void) {
  return App().settings.parallel.load();
}

namespace {

// Every entry failed with the out-of-memory failure, written whole: the host frees the
// blocks whatever happened. Nothing here throws.
int32_t FailAll(NolvikExchange* entries, int32_t count) {
  RecordOutOfMemory();
  // A stack buffer, so building the text needs no std::string allocation. The 16 extra bytes leave
  // room for the error number, which takes at most 11 characters as a 32-bit int.
  char description[sizeof msg::kExecuteVexlException + 16];
  std::snprintf(description, sizeof description, msg::kExecuteVexlException, ENOMEM);
  for (int32_t k = 0; k < count; ++k) {
    NolvikExchange& out = entries[k];
    out.result = 0;
    out.code = kErrException;
    out.reply = NewTextBlock("");
    out.description = NewTextBlock(description);
  }
  return 0;
}

// Copies the host's entries into a batch, runs it, then copies each outcome back to the entry with
// the same index. The return value is the number of entries that succeeded.
int32_t ExecuteMany(NolvikExchange* entries, int32_t count,
                    std::optional<std::chrono::steady_clock::duration> silence) {
  std::vector<BatchEntry> batch;
  // The vector is sized inside the lambda so that a failed allocation reaches CatchAll, yet
  // declared outside it so that the results outlive the run.
  auto run = [&] {
    batch.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      batch[k].node = entries[k].node;
      // A null text becomes an empty one, since a C++ string must not be built from a null
      // pointer.
      batch[k].command = entries[k].command ? entries[k].command : "";
      batch[k].expected = entries[k].expected ? entries[k].expected : "";
    }
    RunBatch(App().exchange, App().batch_reconnects, batch, silence);
    return true;
  };
  // Out of memory before the entries are written: each entry fails alike.
  if (!CatchAll(run, [] { return false; })) return FailAll(entries, count);
  int32_t succeeded = 0;
  // The pointer into the batch stays valid because the vector is not resized after the run.
  const BatchEntry* first_failure = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    const BatchEntry& done = batch[k];
    NolvikExchange& out = entries[k];
    // Written whole: the host frees both blocks whatever happened.
    out.result = done.result;
    out.code = done.result ? 0 : done.failure.code;
    out.reply = NewTextBlock(done.reply);
    out.description = NewTextBlock(done.result ? std::string_view("") : done.failure.description);
    if (done.result)
      ++succeeded;
    else if (!first_failure)
      first_failure = &done;
  }
  // The lowest failing index is reported, not the earliest failure in time: if entries 2 and 5
  // fail, entry 2 becomes the last error.
  if (first_failure) {
    const ErrorEntry& f = first_failure->failure;
    Guarded([&] { SetLastError(f.code, f.command, f.description); });
  }
  return succeeded;
}

}  // namespace

// -1 marks refused arguments, as opposed to 0, which means that no entry succeeded. After -1 the
// entries are untouched, so they hold no new blocks to free.
int32_t NolvikExecuteMany(NolvikExchange* entries, int32_t count) {
  if (!entries || count < 1) return -1;
  return ExecuteMany(entries, count, std::nullopt);
}

// The limit must be at least 1 ms; 0 is refused with -1 and does not mean "no limit".
int32_t NolvikExecuteManyWithin(NolvikExchange* entries, int32_t count, int32_t within_ms) {
  if (!entries || count < 1 || within_ms < 1) return -1;
  return ExecuteMany(entries, count, std::chrono::milliseconds(within_ms));
}
