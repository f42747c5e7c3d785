// Configuration faults as "FILE:LINE: reason", shared by every section's parser.
#pragma once

#include <toml++/toml.h>

#include <string>

namespace nolvikd {

inline std::string ConfigFault(const std::string& file, const toml::source_region& where,
                               const std::string& reason) {
  return file + ":" + std::to_string(where.begin.line) + ": " + reason;
}

}  // namespace nolvikd
