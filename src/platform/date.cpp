#include "platform/date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/error.h"
#include "platform/internal/number_text.h"

namespace tallo {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Proleptic Gregorian day counts (the civil-from-days algorithms of H. Hinnant), relative to 1970-01-01.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

constexpr Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr int64_t kEpochDays = DaysFromCivil(1899, 12, 30);
constexpr int64_t kMinMs = (DaysFromCivil(100, 1, 1) - kEpochDays) * kMsPerDay;
constexpr int64_t kMaxMs = (DaysFromCivil(9999, 12, 31) - kEpochDays + 1) * kMsPerDay - 1;
static_assert(kMinMs / kMsPerDay == -657434, "the OLE day number of 0100-01-01");
static_assert(kMaxMs / kMsPerDay == 2958465, "the OLE day number of 9999-12-31");

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text being parsed as a date.
class Scanner {
 public:
  explicit Scanner(std::string_view t) : t_(t) {}
  bool AtEnd() const { return i_ == t_.size(); }
  bool Peek(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }
  // Reads min..max digits as a number; false when fewer than min digits follow.
  bool Digits(size_t min, size_t max, int& out) {
    size_t n = 0;
    int v = 0;
    while (n < max && i_ < t_.size() && IsDigit(t_[i_])) {
      v = v * 10 + (t_[i_++] - '0');
      ++n;
    }
    out = v;
    return n >= min;
  }
  size_t DigitRun() const {
    size_t n = 0;
    while (i_ + n < t_.size() && IsDigit(t_[i_ + n])) ++n;
    return n;
  }
  // Reads a fraction of a second in any number of digits, rounded to milliseconds (0..1000).
  bool FractionMs(int& ms) {
    const size_t n = DigitRun();
    if (n == 0) return false;
    ms = 0;
    for (size_t k = 0; k < 3; ++k) ms = ms * 10 + (k < n ? t_[i_ + k] - '0' : 0);
    if (n > 3 && t_[i_ + 3] >= '5') ++ms;
    i_ += n;
    return true;
  }
  bool TakeBlanks() {
    const size_t start = i_;
    while (i_ < t_.size() && internal::IsBlank(t_[i_])) ++i_;
    return i_ > start;
  }

 private:
  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

std::optional<Date> Date::TryFromParts(const DateParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12) return std::nullopt;
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return std::nullopt;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59) {
    return std::nullopt;
  }
  if (p.millisecond < 0 || p.millisecond > 999) return std::nullopt;
  const int64_t days = DaysFromCivil(p.year, p.month, p.day) - kEpochDays;
  const int64_t time = ((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return Date{days * kMsPerDay + time};
}

Date Date::FromParts(const DateParts& parts) {
  const auto d = TryFromParts(parts);
  if (!d) RaiseRuntimeError(errors::kOverflow);
  return *d;
}

DateParts Date::Parts() const {
  const int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t time = ms - days * kMsPerDay;
  const Civil c = CivilFromDays(days + kEpochDays);
  DateParts p;
  p.year = static_cast<int>(c.year);
  p.month = c.month;
  p.day = c.day;
  p.millisecond = static_cast<int>(time % 1000);
  time /= 1000;
  p.second = static_cast<int>(time % 60);
  time /= 60;
  p.minute = static_cast<int>(time % 60);
  p.hour = static_cast<int>(time / 60);
  return p;
}

Date Date::FromOle(double ole) {
  // The whole part counts days from the epoch; the fraction is the time of day, counted forward from that
  // day's midnight whatever the sign (so -1.25 and -1.75 are both on 1899-12-29).
  if (!(ole > -657435.0 && ole < 2958466.0)) RaiseRuntimeError(errors::kOverflow);
  const double days = std::trunc(ole);
  const double frac = std::fabs(ole - days);
  const int64_t ms = static_cast<int64_t>(days) * kMsPerDay + std::llround(frac * kMsPerDay);
  if (ms < kMinMs || ms > kMaxMs) RaiseRuntimeError(errors::kOverflow);
  return Date{ms};
}

double Date::ToOle() const {
  const int64_t days = FloorDiv(ms, kMsPerDay);
  const double frac = static_cast<double>(ms - days * kMsPerDay) / kMsPerDay;
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

Date Date::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second shows as :59
  p.millisecond = static_cast<int>(ts.tv_nsec / 1'000'000);
  return FromParts(p);
}

bool Date::HasTime() const { return ms - FloorDiv(ms, kMsPerDay) * kMsPerDay != 0; }

Date Date::DatePart() const { return Date{FloorDiv(ms, kMsPerDay) * kMsPerDay}; }

std::string Date::ToDefaultText() const {
  const DateParts p = Parts();
  char buf[48];
  if (HasTime()) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  }
  return buf;
}

std::string Date::ToStorageText() const {
  const DateParts p = Parts();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return buf;
}

std::string Date::ToIsoText() const {
  std::string s = ToStorageText();
  s[10] = 'T';
  return s;
}

std::optional<Date> Date::Parse(std::string_view text) {
  Scanner s(internal::TrimBlanks(text));
  DateParts p;
  p.year = p.month = p.day = 0;
  if (s.DigitRun() == 8) {
    // YYYYMMDD
    s.Digits(4, 4, p.year);
    s.Digits(2, 2, p.month);
    s.Digits(2, 2, p.day);
  } else {
    if (s.DigitRun() != 4 || !s.Digits(4, 4, p.year)) return std::nullopt;
    char sep = 0;
    if (s.Peek('-')) {
      sep = '-';
    } else if (s.Peek('/')) {
      sep = '/';
    } else {
      return std::nullopt;
    }
    s.Take(sep);
    if (!s.Digits(1, 2, p.month) || !s.Take(sep) || !s.Digits(1, 2, p.day)) return std::nullopt;
  }
  int round_up_ms = 0;
  if (!s.AtEnd()) {
    if (!s.Take('T') && !s.TakeBlanks()) return std::nullopt;
    if (!s.Digits(1, 2, p.hour) || !s.Take(':') || !s.Digits(2, 2, p.minute)) return std::nullopt;
    if (s.Take(':')) {
      if (!s.Digits(2, 2, p.second)) return std::nullopt;
      if (s.Take('.')) {
        int ms = 0;
        if (!s.FractionMs(ms)) return std::nullopt;
        // 0.9996 s rounds to the next second: keep the parts valid and add the millisecond afterwards.
        if (ms == 1000) {
          p.millisecond = 999;
          round_up_ms = 1;
        } else {
          p.millisecond = ms;
        }
      }
    }
    if (!s.AtEnd()) return std::nullopt;
  }
  const auto d = TryFromParts(p);
  if (!d) return std::nullopt;
  if (d->ms + round_up_ms > kMaxMs) return std::nullopt;
  return Date{d->ms + round_up_ms};
}

}  // namespace tallo
