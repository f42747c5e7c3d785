// The extensions for parallel drives: the mode setting and the batch of commands.
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/text_block.h"
#include "exchange/engine.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"

using namespace nolvik;

namespace {

// The entry's outcome, written whole: the host frees both blocks whatever happened.
void Finish(NolvikExchange& entry, int result, const std::string& reply,
            const ErrorEntry& failure) {
  entry.result = result;
  entry.code = result ? 0 : failure.code;
  entry.reply = NewTextBlock(reply);
  entry.description = NewTextBlock(result ? std::string_view() : failure.description);
}

}  // namespace

int32_t NolvikSetParallelDrives(int32_t enable) {
  if (enable != 0 && enable != 1) return 0;
  G().parallel_drives.store(enable);
  return 1;
}

int32_t NolvikGetParallelDrives(void) {
  return G().parallel_drives.load();
}

int32_t NolvikExecuteMany(NolvikExchange* entries, int32_t count) {
  if (!entries || count < 1) return -1;
  int32_t succeeded = 0;
  std::vector<ErrorEntry> failures(static_cast<size_t>(count));
  const ErrorEntry* first_failure = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    NolvikExchange& entry = entries[k];
    ErrorEntry& failure = failures[static_cast<size_t>(k)];
    std::string reply;
    int result = 0;
    {
      ErrorCapture capture;
      if (!entry.command || !*entry.command)
        SetLastError(kErrCommandEmpty, "", msg::kCommandEmpty);
      else
        result = ExecuteWithRetry(entry.node, entry.command, entry.expected ? entry.expected : "",
                                  reply);
      failure = capture.Take();
    }
    Finish(entry, result, reply, failure);
    if (result) {
      ++succeeded;
    } else if (!first_failure) {
      first_failure = &failure;
    }
  }
  if (first_failure)
    SetLastError(first_failure->code, first_failure->command, first_failure->description);
  return succeeded;
}
