// A reply's value text as a number: the one conversion of the typed readers, and of a reply
// text that a tool which ran the query itself hands back to the library to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error_record.h"

namespace nolvik {

// How the value text after the prefix becomes a number.
enum class ValueForm {
  kReal,      // the decimal form ParseReal reads
  kUnsigned,  // unsigned 32-bit in `base`
  kSigned,    // unsigned 32-bit in `base`, its pattern taken as signed
  kByte,      // the low 8 bits of kUnsigned
  kHexByte,   // the low 8 bits of the base-16 pattern
  kScaled,    // base 16 as a signed 16-bit number, times `factor`
};

struct ValueConversion {
  ValueForm form = ValueForm::kReal;
  int base = 10;
  double factor = 1;
};

// The value text converted as `conversion` says; none for a real that ParseReal cannot read.
std::optional<double> ConvertValue(const std::string& value, const ValueConversion& conversion);

// Judges `reply` as the answer to `query` whose value follows `prefix`, and converts the value:
// 1 and `out`; otherwise 0, `out` 0 and the cause in `errors` as the exchange and the reader
// would record it: 102 for no reply or an empty value, 112 for a busy reply, 103 for a refusal
// (with the reply as its description), a reply without the prefix or a real too large.
int ConvertReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 std::string_view reply, const ValueConversion& conversion, double& out);

}  // namespace nolvik
