// The live readings: the immediate readings without a channel, from their table, and the
// status and alarm words; the calls that read and convert one of them by its index.

#include "api/describe/table.h"
#include "api/describe/thunks.h"
#include "api/status/words.h"
#include "nolvik.h"

using namespace nolvik;
using namespace nolvik::describe;

namespace {

struct ReadingRow {
  NolvikReadingInfo info;
  ValueConversion conversion;
  ReadNumber read;
  bool narrow_node;  // the export takes an 8-bit node ID
};

constexpr char kCounts[] = "counts";

// clang-format off
constexpr ReadingRow kRows[] = {
#define SCALED(Name, code, factor, reading, unit)                                         \
  {{reading, code, code "=", NOLVIK_READING_SCALED, factor, unit, "Read" #Name},          \
   {ValueForm::kScaled, 16, factor}, ReadAs<double, Read##Name>, false},
#define SCALED_QUERY(Name, query, code, factor, reading, unit)                            \
  {{reading, query, code "=", NOLVIK_READING_SCALED, factor, unit, "Read" #Name},         \
   {ValueForm::kScaled, 16, factor}, ReadAs<double, Read##Name>, true},
#define HEX(Name, code, reading)                                                          \
  {{reading, code, code "=", NOLVIK_READING_COUNTER, 1, kCounts, "Read" #Name},           \
   {ValueForm::kSigned, 16, 1}, ReadAs<int32_t, Read##Name>, false},
#define HEX_ZEROED HEX
#include "api/catalogue/immediate.def"
    {{"status", status::kStatusCommand, status::kStatusPrefix, NOLVIK_READING_WORD, 1, "",
      "ReadStatusCode"},
     {ValueForm::kUnsigned, 16, 1}, ReadAs<uint32_t, ReadStatusCode>, false},
    {{"alarm", status::kAlarmCommand, status::kAlarmPrefix, NOLVIK_READING_WORD, 1, "",
      "ReadAlarmCode"},
     {ValueForm::kUnsigned, 16, 1}, ReadAs<uint32_t, ReadAlarmCode>, false},
};
// clang-format on

}  // namespace

int32_t NolvikReadingCount(void) {
  return CountOf(kRows);
}

int32_t NolvikGetReadingInfo(int32_t index, NolvikReadingInfo* info) {
  return CopyInfo(kRows, index, info);
}

int32_t NolvikFindReading(const char* name) {
  return FindByName(kRows, name);
}

int32_t NolvikConvertReading(int32_t reading, const char* reply, double* value) {
  if (!value) return 0;
  *value = 0;
  const ReadingRow* row = RowAt(kRows, reading);
  if (!row) return Refuse(msg::kNoSuchReading, reading);
  return ConvertInto(row->info.command, row->info.prefix, reply, row->conversion, value);
}

int32_t NolvikReadReading(uint16_t node, int32_t reading, double* value) {
  if (!value) return 0;
  *value = 0;
  const ReadingRow* row = RowAt(kRows, reading);
  if (!row) return Refuse(msg::kNoSuchReading, reading);
  // A larger node ID would name another drive once cut to 8 bits.
  if (row->narrow_node && node > UINT8_MAX)
    return Refuse(msg::kNodeTooLarge, row->info.export_name, static_cast<unsigned>(node));
  return row->read(node, value);
}
