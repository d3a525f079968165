// Decimal: an exact decimal number of up to 28 significant digits (a 96-bit magnitude, a sign and a scale
// of 0 to 28 digits after the point), as the platform's DECIMAL holds it. Plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/currency.h"

namespace tallo {

class Decimal {
 public:
  static constexpr int kMaxScale = 28;

  Decimal() = default;
  static Decimal FromInt(int64_t v);
  static Decimal FromCurrency(Currency c);
  // Raises error 6 when the magnitude does not fit 96 bits or the scale exceeds 28.
  static Decimal FromParts(bool negative, unsigned __int128 magnitude, int scale);

  // Parses plain decimal notation (blanks around, optional sign, digits, optional point and fraction,
  // optional exponent). Fraction digits beyond what 28 significant digits allow are rounded half to
  // even. nullopt when the text is not a number; error 6 when the integral part does not fit.
  static std::optional<Decimal> Parse(std::string_view text);

  bool negative() const { return negative_; }
  unsigned __int128 magnitude() const { return magnitude_; }
  int scale() const { return scale_; }
  bool IsZero() const { return magnitude_ == 0; }

  // Plain notation without trailing zeros after the point: "12.5", "-3", "0.001".
  std::string ToString() const;
  double ToDouble() const;
  // Rounded half to even to four decimals; error 6 when out of the currency range.
  Currency ToCurrency() const;
  // Rounded half to even to a whole number; error 6 when out of the 64-bit range.
  int64_t ToInt64() const;

  // Numeric comparison (12.50 equals 12.5).
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend int Compare(const Decimal& a, const Decimal& b);

 private:
  bool negative_ = false;
  unsigned __int128 magnitude_ = 0;
  uint8_t scale_ = 0;
};

}  // namespace tallo
