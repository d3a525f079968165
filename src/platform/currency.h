// Currency: the money type, a 64-bit integer count of ten-thousandths. Exact; no floating point ever
// carries an amount. Plain value type.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallo {

struct Currency {
  static constexpr int64_t kScale = 10000;
  int64_t scaled = 0;  // the amount times 10 000

  static constexpr Currency FromScaled(int64_t s) { return Currency{s}; }
  // Whole units; raises error 6 when the amount does not fit.
  static Currency FromUnits(int64_t units);

  // Plain decimal notation without trailing zeros after the point and without the point when nothing
  // follows it: "100", "-1234.5", "0.0001".
  std::string ToString() const;
  // Always four decimals: "-12.3400" (the wire form).
  std::string ToFixedString() const;

  // Parses plain decimal notation (blanks around, optional sign, digits, optional point and fraction,
  // optional exponent) exactly, rounding half to even to four decimals. nullopt when the text is not a
  // number; error 6 when the amount does not fit.
  static std::optional<Currency> Parse(std::string_view text);
  // The nearest double to the amount.
  double ToDouble() const;

  auto operator<=>(const Currency&) const = default;
};

}  // namespace tallo
