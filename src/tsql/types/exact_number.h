// ExactNumber: the exact numeric value the T-SQL runtime computes with — a 128-bit integer count of
// 10^-scale units — and the operations SQL Server's exact types need: rescaling with rounding, the
// precision test, checked arithmetic, parsing and formatting. Money is an ExactNumber of scale 4, decimal
// (p,s) one of scale s. Plain value type; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallo::tsql {

using Int128 = __int128;

struct ExactNumber {
  Int128 value = 0;
  int scale = 0;

  static ExactNumber FromInt(int64_t v) { return ExactNumber{v, 0}; }

  // Plain decimal notation: optional blanks, sign, digits, optional point and fraction. nullopt for
  // anything else or more than 38 digits.
  static std::optional<ExactNumber> Parse(std::string_view text);

  // The value at another scale; digits dropped are rounded half away from zero, or cut off when
  // `truncate`. nullopt when the result does not fit 128 bits.
  std::optional<ExactNumber> Rescale(int new_scale, bool truncate = false) const;
  // Whether the value has at most `precision` digits at its scale.
  bool FitsPrecision(int precision) const;
  // Fixed notation with exactly `scale` digits after the point ("-12.50", "0.0001", "3").
  std::string ToString() const;
  double ToDouble() const;
  int Sign() const { return value < 0 ? -1 : (value > 0 ? 1 : 0); }
};

// Checked arithmetic at a result scale (operands are aligned first); nullopt on overflow of 128 bits or a
// zero divisor (the caller decides which error that is).
std::optional<ExactNumber> Add(const ExactNumber& a, const ExactNumber& b, int result_scale);
std::optional<ExactNumber> Subtract(const ExactNumber& a, const ExactNumber& b, int result_scale);
std::optional<ExactNumber> Multiply(const ExactNumber& a, const ExactNumber& b, int result_scale);
std::optional<ExactNumber> Divide(const ExactNumber& a, const ExactNumber& b, int result_scale);
std::optional<ExactNumber> Modulo(const ExactNumber& a, const ExactNumber& b, int result_scale);
int Compare(const ExactNumber& a, const ExactNumber& b);

// 10^n for n in 0..38.
Int128 PowerOfTen(int n);

// The 16-byte wide form: big-endian two's complement with the sign bit flipped, so that memcmp orders
// values as numbers.
void EncodeWide(Int128 v, unsigned char out[16]);
Int128 DecodeWide(const unsigned char in[16]);

}  // namespace tallo::tsql
