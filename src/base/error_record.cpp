#include "base/error_record.h"

namespace nolvik {

void ErrorRecord::Set(int code, std::string_view command, std::string_view description) {
  std::lock_guard lock(mu_);
  entry_.code = code;
  entry_.command.assign(command);
  entry_.description.assign(description);
}

ErrorEntry ErrorRecord::Get() const {
  std::lock_guard lock(mu_);
  return entry_;
}

}  // namespace nolvik
