// /metrics in the Prometheus text format.
#pragma once

#include <string>

#include "core/core.h"

namespace nolvikd::web {

std::string MetricsText(const Core& core, size_t clients);

}  // namespace nolvikd::web
