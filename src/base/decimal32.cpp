/*
 * Scan splits the text into a sign and a capped magnitude, and the two parsers then fit that pair
 * to their own 32-bit range. Scanning stops at the first character that is not a digit, so "12ab"
 * reads as 12.
 */
#include "base/decimal32.h"

#include <limits>

namespace nolvik {
namespace {

struct Magnitude {
  bool negative = false;
  bool overflow = false;  // above what 32 bits can hold
  uint64_t value = 0;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Magnitude Scan(std::string_view text) {
  Magnitude m;
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    m.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    m.value = m.value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Capping at 4294967296 keeps the next step, at most 42949672969, well inside 64 bits, however
    // many digits follow.
    if (m.value > std::numeric_limits<uint32_t>::max()) {
      m.overflow = true;
      m.value = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;
    }
  }
  return m;
}

}  // namespace

uint32_t ParseUnsigned32(std::string_view text) {
  const Magnitude m = Scan(text);
  // Overflow is tested before the sign, so "-4294967296" also gives 0xFFFFFFFF.
  if (m.overflow) return std::numeric_limits<uint32_t>::max();
  const auto value = static_cast<uint32_t>(m.value);
  return m.negative ? 0u - value : value;
}

int32_t ParseSigned32(std::string_view text) {
  const Magnitude m = Scan(text);
  constexpr uint64_t kMaxPositive = std::numeric_limits<int32_t>::max();
  if (!m.negative) {
    return m.value > kMaxPositive ? std::numeric_limits<int32_t>::max()
                                  : static_cast<int32_t>(m.value);
  }
  // The capped magnitude also exceeds this bound, so the overflow flag is not needed here.
  // 2147483648 itself passes and is negated in 64 bits, because int32_t cannot hold it as a
  // positive number.
  if (m.value > kMaxPositive + 1) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(-static_cast<int64_t>(m.value));
}

}  // namespace nolvik
