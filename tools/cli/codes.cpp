/*
 * Flattens the catalogue tables and two hand-written rows into one list of codes. Collect goes
 * through the rows in order, keeps the first row of each code and sorts the result; KnownCodes
 * builds that list on its first call and hands out the same one afterwards.
 */
#include "codes.h"

#include <algorithm>

namespace nvcli {
namespace {

struct Row {
  const char* code;
  const char* name;
  bool parameter;
};

// Each table needs the row macros afresh; the includes keep this order.
// clang-format off
constexpr Row kRows[] = {
#include "code_rows.h"
#include "api/catalogue/analog_input.def"
#include "code_rows.h"
#include "api/catalogue/command_source.def"
#include "code_rows.h"
#include "api/catalogue/current_power.def"
#include "code_rows.h"
#include "api/catalogue/digital_io.def"
#include "code_rows.h"
#include "api/catalogue/drive_info.def"
#include "code_rows.h"
#include "api/catalogue/immediate.def"
#include "code_rows.h"
#include "api/catalogue/motion_profile.def"
#include "code_rows.h"
#include "api/catalogue/servo_tuning.def"
#include "code_rows.h"
#include "api/motion/wrappers.def"
    // clang-format on
    // The two words the status and alarm queries read.
    {"SC", "ReadStatusCode", true},
    {"AL", "ReadAlarmCode", true},
};

#undef NVCLI_PARAMETER
#undef NVCLI_COMMAND

std::vector<KnownCode> Collect() {
  std::vector<KnownCode> codes;
  for (const Row& row : kRows) {
    std::string name = row.name;
    // A command named WriteStop is listed as Stop; a parameter keeps its name as it is.
    if (!row.parameter && name.rfind("Write", 0) == 0) name.erase(0, 5);
    // The earlier row wins, so the order of the includes decides which name a repeated code gets.
    bool seen = std::any_of(codes.begin(), codes.end(),
                            [&](const KnownCode& c) { return c.code == row.code; });
    if (!seen) codes.push_back({row.code, name, row.parameter});
  }
  std::sort(codes.begin(), codes.end(),
            [](const KnownCode& a, const KnownCode& b) { return a.code < b.code; });
  return codes;
}

}  // namespace

const std::vector<KnownCode>& KnownCodes() {
  static const std::vector<KnownCode> codes = Collect();
  return codes;
}

}  // namespace nvcli
