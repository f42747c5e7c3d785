// Text formatting and number conversion, independent of the host process's locale: a
// host that switched to a comma-decimal locale still sends and reads "25.000".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolvik {

// printf-style formatting into a std::string, always in the "C" locale.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// strtoul semantics: white space, optional sign ("-" negates in 32 bits), base 0/2..36,
// stops at the first non-digit, no digits give 0, saturates at 4294967295.
uint32_t ParseUnsigned(std::string_view text, int base);

// The decimal form atof reads, with "." as the decimal point: white space, a sign, digits
// with a point, an exponent; stops at the first character that does not fit, so hex,
// "nan" and "inf" read as the number in front of them. No number gives 0.0; nullopt for a
// number too large for a double. Never NaN or infinite.
std::optional<double> ParseReal(std::string_view text);

}  // namespace nolvik
