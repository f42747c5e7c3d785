/*
 * Passes each error to the process-wide record that the library instance owns.
 */
#include "library/last_error.h"

#include "library/instance.h"

namespace nolvik {

void SetLastError(int code, std::string_view command, std::string_view description) {
  App().errors.Set(code, command, description);
}

}  // namespace nolvik
