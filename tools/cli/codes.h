// The Vexl codes the tool knows, from the library's own tables: for completion and the
// codes subcommand.
#pragma once

#include <string>
#include <vector>

namespace nvcli {

struct KnownCode {
  std::string code;  // "AC"
  std::string name;  // "AccelerationRate"
  bool parameter;    // read with get and written with set; otherwise a command
};

// Sorted by code, each code once.
const std::vector<KnownCode>& KnownCodes();

}  // namespace nvcli
