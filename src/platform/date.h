// Date: a date and time of day to the millisecond, as a count of milliseconds from the OLE epoch
// (1899-12-30 00:00:00.000). Convertible to and from the OLE date number. Valid years are 100 to 9999, the
// platform's range. Plain value type.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallo {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct Date {
  int64_t ms = 0;  // milliseconds since 1899-12-30 00:00:00.000

  // Raises error 6 when the parts are out of range (year 100..9999, month 1..12, a real day, 0..23,
  // 0..59, 0..59, 0..999).
  static Date FromParts(const DateParts& parts);
  static std::optional<Date> TryFromParts(const DateParts& parts);
  DateParts Parts() const;

  // The OLE date number: days since the epoch, the fraction the time of day; for days before the epoch
  // the fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00). Raises error 6 for a
  // number outside the valid years. Rounds to the nearest millisecond.
  static Date FromOle(double ole);
  double ToOle() const;

  // The current local date and time of the server.
  static Date Now();

  bool HasTime() const;  // false at exactly midnight
  Date DatePart() const;

  // The default text form of a date: 'YYYY-MM-DD', followed by ' hh:mm:ss' when the time is not midnight
  // (milliseconds are not shown). The one place that decides it.
  std::string ToDefaultText() const;
  // 'YYYY-MM-DD hh:mm:ss.fff': the sortable storage form.
  std::string ToStorageText() const;
  // ISO 8601 with milliseconds, 'YYYY-MM-DDThh:mm:ss.fff': the wire form.
  std::string ToIsoText() const;

  // Parses the date texts the standard conversion accepts: 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm[:ss[.fff]]',
  // the same with 'T' between date and time, 'YYYY/M/D [h:mm[:ss]]', 'YYYYMMDD', and the default text form.
  // Blanks around the text are allowed. Returns nullopt for anything else or an impossible date.
  static std::optional<Date> Parse(std::string_view text);

  auto operator<=>(const Date&) const = default;
};

}  // namespace tallo
