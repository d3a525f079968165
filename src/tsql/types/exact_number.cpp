/*
 * Does checked decimal arithmetic on a 128-bit integer paired with a scale, reads and writes such
 * numbers as text, and turns the integers into 16 sortable bytes and back. Add, Subtract, Modulo
 * and Compare first bring both operands to the larger scale through Align, while Multiply and
 * Divide start from the raw integers. Add, Subtract, Multiply and Modulo then pass their result
 * through Rescale; Divide works out its scaling beforehand, so its quotient already stands at the
 * requested scale. The functions share only a constant table of powers of ten and can be called in
 * any order.
 */
#include "tsql/types/exact_number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tallo::tsql {

namespace {

// An Int128 reaches about 1.7 * 10^38, so any 38-digit number fits but not every 39-digit one.
constexpr int kMaxDigits = 38;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Int128 Abs(Int128 v) { return v < 0 ? -v : v; }

// a * 10^n, checked.
std::optional<Int128> ScaleUp(Int128 a, int n) {
  Int128 out = a;
  while (n > 0) {
    // Going in steps of at most 10^18 lets n exceed the table of powers: n = 20 multiplies by
    // 10^18, then by 10^2. Zero stays zero for any n.
    const int step = std::min(n, 18);
    if (__builtin_mul_overflow(out, PowerOfTen(step), &out)) return std::nullopt;
    n -= step;
  }
  return out;
}

// a / d rounded half away from zero, or truncated.
Int128 DivideRounded(Int128 a, Int128 d, bool truncate) {
  Int128 q = a / d;
  if (truncate) return q;
  Int128 r = a % d;
  // The sign comes from the operands because q may be 0 and have none: -5 / 10 gives q = 0, r =
  // -5, and 5 * 2 >= 10 moves q to -1.
  if (Abs(r) * 2 >= Abs(d)) q += ((a < 0) != (d < 0)) ? -1 : 1;
  return q;
}

}  // namespace

Int128 PowerOfTen(int n) {
  // Every rescale and precision test asks for one, row after row.
  static constexpr auto kPowers = [] {
    std::array<Int128, kMaxDigits + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= kMaxDigits; ++i) p[i] = p[i - 1] * 10;
    return p;
  }();
  if (n >= 0 && n <= kMaxDigits) return kPowers[static_cast<size_t>(n)];
  Int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

std::optional<ExactNumber> ExactNumber::Parse(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (n > i && IsBlank(text[n - 1])) --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  Int128 v = 0;
  int digits = 0, scale = 0;
  bool any = false, point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any = true;
    // Leading zeros don't use up the 38 digits, yet those after the point still raise the scale:
    // "000.05" counts one digit and ends as value 5, scale 2.
    if (digits > 0 || c != '0') ++digits;
    if (digits > kMaxDigits) return std::nullopt;
    v = v * 10 + (c - '0');
    if (point) ++scale;
  }
  // Rejects texts without a digit, such as "", "-" or "."; "5." and ".5" pass.
  if (!any) return std::nullopt;
  return ExactNumber{negative ? -v : v, scale};
}

std::optional<ExactNumber> ExactNumber::Rescale(int new_scale, bool truncate) const {
  if (new_scale == scale) return *this;
  if (new_scale > scale) {
    auto v = ScaleUp(value, new_scale - scale);
    if (!v) return std::nullopt;
    return ExactNumber{*v, new_scale};
  }
  const int drop = scale - new_scale;
  // Any Int128 divided by 10^39 or more is below one half, so it rounds to 0 without a power
  // beyond the table.
  if (drop > kMaxDigits) return ExactNumber{0, new_scale};
  return ExactNumber{DivideRounded(value, PowerOfTen(drop), truncate), new_scale};
}

bool ExactNumber::FitsPrecision(int precision) const {
  if (precision >= kMaxDigits) return Abs(value) < PowerOfTen(kMaxDigits);
  return Abs(value) < PowerOfTen(precision);
}

std::string ExactNumber::ToString() const {
  // Adding 1 before negating keeps the most negative value in range, since its magnitude has no
  // positive Int128.
  unsigned __int128 mag = value < 0 ? static_cast<unsigned __int128>(-(value + 1)) + 1 : value;
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  while (static_cast<int>(digits.size()) <= scale) digits.push_back('0');
  std::string out;
  if (value < 0) out.push_back('-');
  // Digits were collected lowest first, so index `scale` holds the units digit and the point
  // follows it. Value -5 at scale 2 is padded to three digits and prints as -0.05.
  for (size_t i = digits.size(); i-- > 0;) {
    out.push_back(digits[i]);
    if (scale > 0 && i == static_cast<size_t>(scale)) out.push_back('.');
  }
  return out;
}

double ExactNumber::ToDouble() const {
  return static_cast<double>(value) / static_cast<double>(PowerOfTen(std::min(scale, kMaxDigits)));
}

namespace {

// Both operands at the larger of their scales.
bool Align(const ExactNumber& a, const ExactNumber& b, Int128& x, Int128& y, int& scale) {
  // At least one operand is already at this scale, so failure means the other doesn't fit once
  // scaled up. x and y are set only on success.
  scale = std::max(a.scale, b.scale);
  auto ax = ScaleUp(a.value, scale - a.scale);
  auto by = ScaleUp(b.value, scale - b.scale);
  if (!ax || !by) return false;
  x = *ax;
  y = *by;
  return true;
}

}  // namespace

std::optional<ExactNumber> Add(const ExactNumber& a, const ExactNumber& b, int result_scale) {
  Int128 x, y, r;
  int s;
  if (!Align(a, b, x, y, s) || __builtin_add_overflow(x, y, &r)) return std::nullopt;
  // The sum is exact at the larger scale and rounded once: 1.5 + 0.25 at result scale 1 is 150 +
  // 25 = 175, then 1.8.
  return ExactNumber{r, s}.Rescale(result_scale);
}

std::optional<ExactNumber> Subtract(const ExactNumber& a, const ExactNumber& b, int result_scale) {
  Int128 x, y, r;
  int s;
  if (!Align(a, b, x, y, s) || __builtin_sub_overflow(x, y, &r)) return std::nullopt;
  return ExactNumber{r, s}.Rescale(result_scale);
}

std::optional<ExactNumber> Multiply(const ExactNumber& a, const ExactNumber& b, int result_scale) {
  Int128 r;
  if (!__builtin_mul_overflow(a.value, b.value, &r)) return ExactNumber{r, a.scale + b.scale}.Rescale(result_scale);
  // The full product does not fit: drop digits of the operands that the result scale cannot show.
  ExactNumber x = a, y = b;
  while (x.scale + y.scale > result_scale) {
    // Takes a digit from the operand with more decimals, the first on a tie, and stops at the
    // first product that fits, so no more digits go than needed. Lowering a scale can't return
    // nullopt, which makes the dereference valid.
    if (x.scale >= y.scale && x.scale > 0) {
      x = *x.Rescale(x.scale - 1);
    } else if (y.scale > 0) {
      y = *y.Rescale(y.scale - 1);
    } else {
      break;
    }
    if (!__builtin_mul_overflow(x.value, y.value, &r)) return ExactNumber{r, x.scale + y.scale}.Rescale(result_scale);
  }
  return std::nullopt;
}

std::optional<ExactNumber> Divide(const ExactNumber& a, const ExactNumber& b, int result_scale) {
  if (b.value == 0) return std::nullopt;
  // a / b at result_scale = a * 10^(result_scale - a.scale + b.scale) / b, with one guard digit.
  const int shift = result_scale - a.scale + b.scale;
  // 1.00 / 3 at scale 6 has shift 6 - 2 + 0 = 4, so 100 * 10^4 / 3 = 333333, which is 0.333333.
  if (shift >= 0) {
    auto num = ScaleUp(a.value, shift);
    if (num) return ExactNumber{DivideRounded(*num, b.value, false), result_scale};
    // Too wide for 128 bits: long division digit by digit.
    Int128 q = a.value / b.value, r = a.value % b.value;
    // Each round brings down one more decimal digit. The remainder has the sign of a, so each new
    // digit has the quotient's sign and adds up correctly.
    for (int i = 0; i < shift; ++i) {
      Int128 r10;
      if (__builtin_mul_overflow(r, 10, &r10) || __builtin_mul_overflow(q, 10, &q)) return std::nullopt;
      q += r10 / b.value;
      r = r10 % b.value;
    }
    if (Abs(r) * 2 >= Abs(b.value)) q += ((a.value < 0) != (b.value < 0)) ? -1 : 1;
    return ExactNumber{q, result_scale};
  }
  // With a negative shift the divisor grows instead, so a keeps its digits until the single
  // rounding: 1.2345 / 2 at scale 2 is 12345 / 200, rounded to 62, or 0.62.
  auto den = ScaleUp(b.value, -shift);
  if (!den) return ExactNumber{0, result_scale};
  return ExactNumber{DivideRounded(a.value, *den, false), result_scale};
}

std::optional<ExactNumber> Modulo(const ExactNumber& a, const ExactNumber& b, int result_scale) {
  Int128 x, y;
  int s;
  if (!Align(a, b, x, y, s) || y == 0) return std::nullopt;
  // The remainder takes the dividend's sign: -7.5 modulo 2 is -75 % 20 = -15, or -1.5.
  return ExactNumber{x % y, s}.Rescale(result_scale);
}

int Compare(const ExactNumber& a, const ExactNumber& b) {
  Int128 x, y;
  int s;
  if (Align(a, b, x, y, s)) return x < y ? -1 : (x > y ? 1 : 0);
  // Reached only when aligning overflows; double has the range for it but keeps just 53
  // significant bits.
  const double da = a.ToDouble(), db = b.ToDouble();
  return da < db ? -1 : (da > db ? 1 : 0);
}

// Two big-endian 64-bit halves; the wide form is read and written for every decimal value of a row.
static_assert(std::endian::native == std::endian::little, "the wide form is byte-swapped from a little-endian host");
void EncodeWide(Int128 v, unsigned char out[16]) {
  auto u = static_cast<unsigned __int128>(v);
  // Flipping the top bit puts negatives below positives in unsigned order: -1 starts with byte 7F,
  // 0 with 80.
  u ^= static_cast<unsigned __int128>(1) << 127;
  const uint64_t high = __builtin_bswap64(static_cast<uint64_t>(u >> 64));
  const uint64_t low = __builtin_bswap64(static_cast<uint64_t>(u));
  std::memcpy(out, &high, 8);
  std::memcpy(out + 8, &low, 8);
}

Int128 DecodeWide(const unsigned char in[16]) {
  uint64_t high, low;
  std::memcpy(&high, in, 8);
  std::memcpy(&low, in + 8, 8);
  unsigned __int128 u =
      (static_cast<unsigned __int128>(__builtin_bswap64(high)) << 64) | __builtin_bswap64(low);
  // The same flip undoes itself, restoring the sign bit.
  u ^= static_cast<unsigned __int128>(1) << 127;
  return static_cast<Int128>(u);
}

}  // namespace tallo::tsql
