// The value in a query's reply text, and the conversion the scaled readers apply to it.
#pragma once

#include <string>
#include <string_view>

#include "base/error_record.h"

namespace nolvik {

// Stores the text after the first `prefix` in `reply`, up to the first "{" that follows,
// and returns 1; without the prefix records 103 in `errors` against `query` with the reply as its
// description and returns 0, leaving `value` as it was.
int ValueOfReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 const std::string& reply, std::string& value);

// A 16-bit two's-complement hex reading times `factor`.
double ScaledReading(std::string_view value, double factor);

}  // namespace nolvik
