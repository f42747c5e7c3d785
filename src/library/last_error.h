// The process-wide last-error record.
#pragma once

#include <string_view>

namespace nolvik {

// Replaces the whole record.
void SetLastError(int code, std::string_view command, std::string_view description);

}  // namespace nolvik
