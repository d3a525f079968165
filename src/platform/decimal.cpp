#include "platform/decimal.h"

#include <limits>

#include "platform/error.h"
#include "platform/internal/number_text.h"

namespace tallo {

namespace {

constexpr unsigned __int128 kMaxMagnitude = (static_cast<unsigned __int128>(1) << 96) - 1;

unsigned __int128 Pow10(int n) {
  unsigned __int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// m / d rounded half to even.
unsigned __int128 DivRoundHalfEven(unsigned __int128 m, unsigned __int128 d) {
  unsigned __int128 q = m / d;
  const unsigned __int128 r = m % d;
  const unsigned __int128 half = d - r;  // compare r with d - r instead of 2r with d: no overflow
  if (r > half || (r == half && (q & 1) != 0)) ++q;
  return q;
}

// The signed value `negative ? -m : m` if it lies within int64, else error 6.
int64_t SignedOrOverflow(bool negative, unsigned __int128 m) {
  const unsigned __int128 limit = negative ? static_cast<unsigned __int128>(1) << 63
                                           : static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  if (m > limit) RaiseRuntimeError(errors::kOverflow);
  return static_cast<int64_t>(negative ? -static_cast<__int128>(m) : static_cast<__int128>(m));
}

unsigned __int128 Magnitude(int64_t v) {
  return v < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
}

}  // namespace

Decimal Decimal::FromInt(int64_t v) { return FromParts(v < 0, Magnitude(v), 0); }

Decimal Decimal::FromCurrency(Currency c) { return FromParts(c.scaled < 0, Magnitude(c.scaled), 4); }

Decimal Decimal::FromParts(bool negative, unsigned __int128 magnitude, int scale) {
  if (magnitude > kMaxMagnitude || scale < 0 || scale > kMaxScale) RaiseRuntimeError(errors::kOverflow);
  Decimal d;
  d.negative_ = negative && magnitude != 0;
  d.magnitude_ = magnitude;
  d.scale_ = static_cast<uint8_t>(scale);
  return d;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  const auto number = internal::ParseNumberText(text, /*allow_exponent=*/true);
  if (!number) return std::nullopt;
  if (number->IsZero()) return Decimal();
  if (number->exponent >= 0) {
    const auto m = internal::RoundToScaled(*number, 0, kMaxMagnitude);
    if (!m) RaiseRuntimeError(errors::kOverflow);
    return FromParts(number->negative, *m, 0);
  }
  // Keep as many fraction digits as fit both the scale limit and the 96 bits; each attempt rounds once
  // from the original digits, so the result is never rounded twice.
  int scale = number->exponent < -kMaxScale ? kMaxScale : static_cast<int>(-number->exponent);
  for (;; --scale) {
    if (const auto m = internal::RoundToScaled(*number, scale, kMaxMagnitude)) {
      return FromParts(number->negative, *m, scale);
    }
    if (scale == 0) RaiseRuntimeError(errors::kOverflow);
  }
}

std::string Decimal::ToString() const { return internal::PlainDecimalText(negative_, magnitude_, scale_); }

double Decimal::ToDouble() const {
  if (magnitude_ == 0) return 0.0;
  internal::NumberText number;
  number.negative = negative_;
  number.digits = internal::U128ToString(magnitude_);
  number.exponent = -static_cast<int64_t>(scale_);
  // Within the 96-bit range the value is far from the double's limits, so there is always a result.
  return *internal::NumberTextToDouble(number);
}

Currency Decimal::ToCurrency() const {
  unsigned __int128 m;
  if (scale_ <= 4) {
    m = magnitude_ * Pow10(4 - scale_);  // below 2^96 * 10^4: no overflow
  } else {
    m = DivRoundHalfEven(magnitude_, Pow10(scale_ - 4));
  }
  return Currency::FromScaled(SignedOrOverflow(negative_, m));
}

int64_t Decimal::ToInt64() const {
  return SignedOrOverflow(negative_, DivRoundHalfEven(magnitude_, Pow10(scale_)));
}

int Compare(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) {
    // Zero is never negative, so differing signs decide.
    return a.negative_ ? -1 : 1;
  }
  const unsigned __int128 pa = Pow10(a.scale_), pb = Pow10(b.scale_);
  const unsigned __int128 qa = a.magnitude_ / pa, qb = b.magnitude_ / pb;
  int c = 0;
  if (qa != qb) {
    c = qa < qb ? -1 : 1;
  } else {
    // Align the fractions to the full scale; each stays below 10^28.
    const unsigned __int128 ra = (a.magnitude_ % pa) * Pow10(Decimal::kMaxScale - a.scale_);
    const unsigned __int128 rb = (b.magnitude_ % pb) * Pow10(Decimal::kMaxScale - b.scale_);
    c = ra == rb ? 0 : (ra < rb ? -1 : 1);
  }
  return a.negative_ ? -c : c;
}

bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }

}  // namespace tallo
