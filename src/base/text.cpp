#include "base/text.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace nolvik {
namespace {

// The "C" locale, made once; uselocale switches only the calling thread.
class CLocale {
 public:
  CLocale() : loc_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
  ~CLocale() {
    if (loc_) freelocale(loc_);
  }
  locale_t get() const { return loc_; }

 private:
  locale_t loc_;
};

const CLocale g_c_locale;

class ScopedCLocale {
 public:
  ScopedCLocale() : old_(g_c_locale.get() ? uselocale(g_c_locale.get()) : nullptr) {}
  ~ScopedCLocale() {
    if (old_) uselocale(old_);
  }

 private:
  locale_t old_;
};

}  // namespace

std::string Format(const char* format, ...) {
  ScopedCLocale c_locale;
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n), '\0');
  va_start(args, format);
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

uint32_t ParseUnsigned(std::string_view text, int base) {
  std::string s(text);  // the value text may not be terminated
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), nullptr, base);
  // strtoul on a 32-bit unsigned long: a "-" negates modulo 2^32, overflow saturates.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (errno == ERANGE) return std::numeric_limits<uint32_t>::max();
  if (negative) {
    unsigned long long magnitude = 0ULL - v;  // strtoull already negated
    if (magnitude > std::numeric_limits<uint32_t>::max())
      return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(0U - static_cast<uint32_t>(magnitude));
  }
  if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

std::optional<double> ParseReal(std::string_view text) {
  // Only the decimal form is handed to strtod: it would also read hex, "nan" and "inf",
  // none of which a drive means by a real value.
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  auto digits_from = [&](size_t i) {
    while (digit(i)) ++i;
    return i;
  };
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t int_end = digits_from(i);
  size_t end = int_end;
  bool any_digit = int_end > i;
  if (end < text.size() && text[end] == '.') {
    const size_t frac_end = digits_from(end + 1);
    any_digit = any_digit || frac_end > end + 1;
    end = frac_end;
  }
  if (!any_digit) return 0.0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t exp = end + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    if (digit(exp)) end = digits_from(exp);
  }
  const std::string number(text.substr(begin, end - begin));
  errno = 0;
  const double value = g_c_locale.get() ? strtod_l(number.c_str(), nullptr, g_c_locale.get())
                                        : std::strtod(number.c_str(), nullptr);
  // An underflow gives a number near zero, which is fine; an overflow gives none.
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace nolvik
