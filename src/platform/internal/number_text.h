// Number texts: the one parser behind every text-to-number conversion of the platform layer (Variant's
// standard conversion, Currency and Decimal parsing), and the exact rounding that turns a parsed text into
// a scaled integer. Internal to src/platform/. Pure functions; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallo::internal {

// A parsed number text, kept exact: value = (negative ? -1 : 1) * digits * 10^exponent. `digits` has
// neither leading nor trailing zeros; zero is the empty text (and never negative).
struct NumberText {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;

  bool IsZero() const { return digits.empty(); }
  // Count of digits before the decimal point when written out plainly (may be zero or negative).
  int64_t IntegerDigits() const { return static_cast<int64_t>(digits.size()) + exponent; }
};

// The blanks allowed around a number or a date text.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
std::string_view TrimBlanks(std::string_view text);

// Parses: blanks, an optional sign, digits with an optional '.' and fraction (at least one digit in all),
// with `allow_exponent` an optional 'e' or 'E', optional sign and digits, then blanks. nullopt for any other
// text. Exponents too large to matter are clamped, so no text can overflow the exponent.
std::optional<NumberText> ParseNumberText(std::string_view text, bool allow_exponent);

// The value times 10^scale rounded half to even to a whole number, as a magnitude (the sign is the
// number's). nullopt when that magnitude exceeds `limit`.
std::optional<unsigned __int128> RoundToScaled(const NumberText& number, int scale, unsigned __int128 limit);

// Rounds half to even to a whole number and checks the range [lo, hi]; nullopt when outside.
std::optional<int64_t> RoundToInt64(const NumberText& number, int64_t lo, int64_t hi);

// Decimal digits of an unsigned 128-bit value.
std::string U128ToString(unsigned __int128 v);

// Writes `magnitude` / 10^scale in plain notation without trailing fraction zeros and without a point when
// nothing follows it; a minus sign in front when `negative` and the value is not zero.
std::string PlainDecimalText(bool negative, unsigned __int128 magnitude, int scale);

// Correctly rounded binary value of a number text; nullopt when its magnitude exceeds the type's range
// (a value too small to represent becomes zero).
std::optional<double> NumberTextToDouble(const NumberText& number);
std::optional<float> NumberTextToFloat(const NumberText& number);

// The text forms of floating values: 15 (double) or 7 (single) significant digits, plain notation for
// decimal exponents from -4 to the digit count less one, otherwise "1.5E+20" / "1E-05"; no trailing zeros.
std::string DoubleToText(double v);
std::string FloatToText(float v);

}  // namespace tallo::internal
