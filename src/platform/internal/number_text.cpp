#include "platform/internal/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tallo::internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this are clamped: no number the platform can hold comes near it, and the clamp keeps
// every later sum of exponent and digit counts far from 64-bit overflow.
constexpr int64_t kExponentClamp = 1'000'000'000'000'000;

// Accumulates decimal digits into v, failing as soon as the value would pass `limit`.
bool Accumulate(std::string_view digits, unsigned __int128 limit, unsigned __int128& v) {
  for (char c : digits) {
    const unsigned d = static_cast<unsigned>(c - '0');
    if (v > limit / 10) return false;
    v *= 10;
    if (d > limit - v) return false;
    v += d;
  }
  return true;
}

std::string NormalizedText(const NumberText& number) {
  std::string s;
  s.reserve(number.digits.size() + 24);
  if (number.negative) s += '-';
  s += number.digits;
  s += 'e';
  s += std::to_string(number.exponent);
  return s;
}

template <class F>
std::optional<F> NumberTextToFloating(const NumberText& number) {
  if (number.IsZero()) return F(0);
  const std::string s = NormalizedText(number);
  F v{};
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both ends of the range alike; only the large end is an overflow.
    if (number.IntegerDigits() > 0) return std::nullopt;
    return F(0);
  }
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

template <class F>
std::string FloatingToText(F v, int precision) {
  if (std::isnan(v)) return "1.#QNAN";
  if (std::isinf(v)) return v < 0 ? "-1.#INF" : "1.#INF";
  if (v == 0) return "0";  // also for -0
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  std::string s(buf, ec == std::errc() ? ptr : buf);
  for (char& c : s) {
    if (c == 'e') c = 'E';
  }
  return s;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::optional<NumberText> ParseNumberText(std::string_view text, bool allow_exponent) {
  const std::string_view t = TrimBlanks(text);
  const size_t n = t.size();
  size_t i = 0;
  NumberText out;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    out.negative = t[i] == '-';
    ++i;
  }
  const size_t int_begin = i;
  while (i < n && IsDigit(t[i])) ++i;
  const std::string_view int_digits = t.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < n && t[i] == '.') {
    const size_t frac_begin = ++i;
    while (i < n && IsDigit(t[i])) ++i;
    frac_digits = t.substr(frac_begin, i - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;

  int64_t exponent = 0;
  if (allow_exponent && i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      exp_negative = t[i] == '-';
      ++i;
    }
    const size_t exp_begin = i;
    while (i < n && IsDigit(t[i])) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exponent > kExponentClamp) exponent = kExponentClamp;
    if (exp_negative) exponent = -exponent;
  }
  if (i != n) return std::nullopt;

  out.digits.reserve(int_digits.size() + frac_digits.size());
  out.digits.append(int_digits);
  out.digits.append(frac_digits);
  out.exponent = exponent - static_cast<int64_t>(frac_digits.size());
  const size_t first = out.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out.digits.clear();
    out.exponent = 0;
    out.negative = false;
    return out;
  }
  out.digits.erase(0, first);
  const size_t last = out.digits.find_last_not_of('0');
  out.exponent += static_cast<int64_t>(out.digits.size() - last - 1);
  out.digits.resize(last + 1);
  return out;
}

std::optional<unsigned __int128> RoundToScaled(const NumberText& number, int scale, unsigned __int128 limit) {
  if (number.IsZero()) return 0;
  const int64_t e = number.exponent + scale;
  const int64_t size = static_cast<int64_t>(number.digits.size());
  const int64_t keep = size + e;  // digits of the scaled value before its point
  if (keep > 39) return std::nullopt;  // above 10^38 > any limit we are given
  unsigned __int128 v = 0;
  if (e >= 0) {
    if (!Accumulate(number.digits, limit, v)) return std::nullopt;
    for (int64_t k = 0; k < e; ++k) {
      if (v > limit / 10) return std::nullopt;
      v *= 10;
    }
    return v;
  }
  if (keep < 0) return 0;  // below 0.1
  if (!Accumulate(std::string_view(number.digits).substr(0, static_cast<size_t>(keep)), limit, v)) {
    return std::nullopt;
  }
  const char round_digit = number.digits[static_cast<size_t>(keep)];
  const bool sticky = size > keep + 1;  // digits has no trailing zeros: anything after is non-zero
  const bool up = round_digit > '5' || (round_digit == '5' && (sticky || (v & 1) != 0));
  if (up) {
    if (v >= limit) return std::nullopt;
    ++v;
  }
  return v;
}

std::optional<int64_t> RoundToInt64(const NumberText& number, int64_t lo, int64_t hi) {
  unsigned __int128 limit = 0;
  if (number.negative) {
    if (lo < 0) limit = static_cast<unsigned __int128>(-static_cast<__int128>(lo));
  } else if (hi > 0) {
    limit = static_cast<unsigned __int128>(hi);
  }
  const auto m = RoundToScaled(number, 0, limit);
  if (!m) return std::nullopt;
  const __int128 v = number.negative ? -static_cast<__int128>(*m) : static_cast<__int128>(*m);
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::string U128ToString(unsigned __int128 v) {
  char buf[40];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, buf + sizeof buf);
}

std::string PlainDecimalText(bool negative, unsigned __int128 magnitude, int scale) {
  std::string s = U128ToString(magnitude);
  if (scale > 0) {
    if (s.size() <= static_cast<size_t>(scale)) s.insert(0, static_cast<size_t>(scale) + 1 - s.size(), '0');
    s.insert(s.size() - static_cast<size_t>(scale), 1, '.');
    const size_t last = s.find_last_not_of('0');
    s.resize(s[last] == '.' ? last : last + 1);
  }
  if (negative && magnitude != 0) s.insert(0, 1, '-');
  return s;
}

std::optional<double> NumberTextToDouble(const NumberText& number) { return NumberTextToFloating<double>(number); }
std::optional<float> NumberTextToFloat(const NumberText& number) { return NumberTextToFloating<float>(number); }

std::string DoubleToText(double v) { return FloatingToText(v, 15); }
std::string FloatToText(float v) { return FloatingToText(v, 7); }

}  // namespace tallo::internal
