#include "platform/currency.h"

#include <limits>

#include "platform/error.h"
#include "platform/internal/number_text.h"

namespace tallo {

namespace {

unsigned __int128 Magnitude(int64_t v) {
  return v < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
}

}  // namespace

Currency Currency::FromUnits(int64_t units) {
  int64_t scaled = 0;
  if (__builtin_mul_overflow(units, kScale, &scaled)) RaiseRuntimeError(errors::kOverflow);
  return Currency{scaled};
}

std::string Currency::ToString() const { return internal::PlainDecimalText(scaled < 0, Magnitude(scaled), 4); }

std::string Currency::ToFixedString() const {
  const unsigned __int128 m = Magnitude(scaled);
  std::string s = internal::U128ToString(m / kScale);
  std::string frac = internal::U128ToString(m % kScale);
  s += '.';
  s.append(4 - frac.size(), '0');
  s += frac;
  if (scaled < 0) s.insert(0, 1, '-');
  return s;
}

std::optional<Currency> Currency::Parse(std::string_view text) {
  const auto number = internal::ParseNumberText(text, /*allow_exponent=*/true);
  if (!number) return std::nullopt;
  const unsigned __int128 limit = number->negative
                                      ? static_cast<unsigned __int128>(1) << 63
                                      : static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  const auto m = internal::RoundToScaled(*number, 4, limit);
  if (!m) RaiseRuntimeError(errors::kOverflow);
  const __int128 v = number->negative ? -static_cast<__int128>(*m) : static_cast<__int128>(*m);
  return Currency{static_cast<int64_t>(v)};
}

double Currency::ToDouble() const {
  // Within 2^53 the count is exact as a double and one division rounds correctly; beyond it the
  // conversion goes through the exact text so that it still rounds once.
  constexpr int64_t kExact = int64_t{1} << 53;
  if (scaled >= -kExact && scaled <= kExact) return static_cast<double>(scaled) / kScale;
  return *internal::NumberTextToDouble(*internal::ParseNumberText(ToString(), false));
}

}  // namespace tallo
