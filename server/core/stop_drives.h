// `nolvikd --stop-all`: tells every configured drive to stop, without serving, so that a
// service manager can make sure after the server ended, however it ended.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"

namespace nolvikd {

// Stops every drive of the configuration at once (parallel mode) and turns its watchdog
// off. One line per drive that did not acknowledge; empty when all did.
std::vector<std::string> StopEveryDrive(const Config& config);

}  // namespace nolvikd
