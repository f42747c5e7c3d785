// The edge of every export: no exception crosses the C interface.
//
// An export's own work allocates (command texts, lists, copies of the record); when memory
// runs out there, the export returns its failure value and the record says 116 with the
// system's error number, when even that can be written.
#pragma once

#include <cerrno>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "library/last_error.h"

namespace nolvik {

// Records the out-of-memory failure of an export, if the record can take it.
inline void RecordOutOfMemory() {
  CatchAll([] { SetLastError(kErrException, "", Format(msg::kExecuteVexlException, ENOMEM)); },
           [] {});
}

// body(), or `failure` when it throws.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) {
  return CatchAll(body, [&] {
    RecordOutOfMemory();
    return failure;
  });
}

// For exports that return nothing.
template <typename Body>
void Guarded(Body&& body) {
  CatchAll(body, [] { RecordOutOfMemory(); });
}

}  // namespace nolvik
