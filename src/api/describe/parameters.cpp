// The catalogue's parameters, described from the catalogue tables themselves, and the calls
// that read, write and convert one of them by its index.
#include <cfloat>
#include <cmath>
#include <string>

#include "api/describe/table.h"
#include "api/describe/thunks.h"
#include "nolvik.h"

using namespace nolvik;
using namespace nolvik::describe;

namespace {

enum Access { kReadOnly, kReadWrite };

struct ParameterRow {
  NolvikParameterInfo info;
  ValueConversion conversion;
  ReadNumber read;    // null: the exports take an index or two values
  WriteNumber write;  // null also for a read-only parameter
};

struct Range {
  double minimum;
  double maximum;
};

constexpr Range TypeRange(int32_t type) {
  switch (type) {
    case NOLVIK_TYPE_REAL:
      return {-DBL_MAX, DBL_MAX};
    case NOLVIK_TYPE_INT32:
      return {INT32_MIN, INT32_MAX};
    case NOLVIK_TYPE_UINT32:
      return {0, UINT32_MAX};
    default:  // the 8-bit types, and each number of a pair
      return {0, UINT8_MAX};
  }
}

constexpr ParameterRow MakeRow(const char* name, const char* code, int32_t type, Access access,
                               int32_t indexed, ValueConversion conversion, ReadNumber read,
                               WriteNumber write) {
  Range range = TypeRange(type);
  return {
      {name, code, type, 1, access == kReadWrite ? 1 : 0, indexed, range.minimum, range.maximum},
      conversion,
      read,
      write};
}

// Each table needs the row macros afresh.
// clang-format off
constexpr ParameterRow kRows[] = {
#include "api/describe/parameter_rows.h"
#include "api/catalogue/motion_profile.def"
#include "api/describe/parameter_rows.h"
#include "api/catalogue/current_power.def"
#include "api/describe/parameter_rows.h"
#include "api/catalogue/servo_tuning.def"
#include "api/describe/parameter_rows.h"
#include "api/catalogue/digital_io.def"
#include "api/describe/parameter_rows.h"
#include "api/catalogue/analog_input.def"
#include "api/describe/parameter_rows.h"
#include "api/catalogue/command_source.def"
#include "api/describe/parameter_rows.h"
#include "api/catalogue/drive_info.def"
};
// clang-format on
#undef NVD_ROW

// The row of `index` when these calls serve it; otherwise the refusal is recorded.
const ParameterRow* ServedRow(int32_t index) {
  const ParameterRow* row = RowAt(kRows, index);
  if (!row) {
    Refuse(msg::kNoSuchParameter, index);
    return nullptr;
  }
  if (!row->read) {
    Refuse(msg::kParameterNotServed, row->info.name);
    return nullptr;
  }
  return row;
}

bool FitsType(const NolvikParameterInfo& info, double value) {
  if (info.type == NOLVIK_TYPE_REAL) return std::isfinite(value);
  return value >= info.minimum && value <= info.maximum && value == std::floor(value);
}

}  // namespace

int32_t NolvikParameterCount(void) {
  return CountOf(kRows);
}

int32_t NolvikGetParameterInfo(int32_t index, NolvikParameterInfo* info) {
  return CopyInfo(kRows, index, info);
}

int32_t NolvikFindParameter(const char* name) {
  return FindByName(kRows, name);
}

int32_t NolvikConvertParameter(int32_t parameter, const char* reply, double* value) {
  if (!value) return 0;
  *value = 0;
  const ParameterRow* row = ServedRow(parameter);
  if (!row) return 0;
  std::string prefix = std::string(row->info.code) + "=";
  return ConvertInto(row->info.code, prefix, reply, row->conversion, value);
}

int32_t NolvikReadParameter(uint16_t node, int32_t parameter, double* value) {
  if (!value) return 0;
  *value = 0;
  const ParameterRow* row = ServedRow(parameter);
  return row ? row->read(node, value) : 0;
}

int32_t NolvikWriteParameter(uint16_t node, int32_t parameter, double value) {
  const ParameterRow* row = ServedRow(parameter);
  if (!row) return 0;
  const NolvikParameterInfo& info = row->info;
  if (!row->write) return Refuse(msg::kParameterReadOnly, info.name);
  if (!FitsType(info, value)) {
    if (info.type == NOLVIK_TYPE_REAL) return Refuse(msg::kRealNotFinite, info.name);
    return Refuse(msg::kValueOutOfRange, info.name, value, info.minimum, info.maximum);
  }
  return row->write(node, value);
}
