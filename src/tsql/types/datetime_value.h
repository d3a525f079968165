// DateTimeValue: SQL Server's datetime — a day from 1753-01-01 to 9999-12-31 and a time of day in steps
// of 1/300 second — with the conversions the T-SQL runtime needs: SQL Server's reading of date texts, the
// CONVERT styles, the sortable storage text 'YYYY-MM-DD hh:mm:ss.fff' and arithmetic in days. Plain value
// type; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallo::tsql {

struct DateTimeValue {
  static constexpr int32_t kTicksPerSecond = 300;
  static constexpr int32_t kTicksPerDay = 86400 * kTicksPerSecond;

  int64_t days = 0;   // days since 1900-01-01
  int32_t ticks = 0;  // 1/300 seconds since midnight

  struct Parts {
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  };

  // From calendar parts; the milliseconds are rounded to the datetime grid (.000, .003, .007). nullopt
  // for an impossible date or time or a year outside 1753..9999.
  static std::optional<DateTimeValue> FromParts(const Parts& parts);
  Parts ToParts() const;

  // 'YYYY-MM-DD hh:mm:ss.fff'.
  std::string ToStorageText() const;
  // Reads the storage text back (fast path, exact form only).
  static std::optional<DateTimeValue> FromStorageText(std::string_view text);

  enum class ParseError { kNone, kSyntax, kOutOfRange };
  // SQL Server's conversion of a character string to datetime (language us_english, date format mdy):
  // 'YYYY-MM-DD[ hh:mm[:ss[.fff]]]', the same with 'T', 'YYYYMMDD', 'YYYY/MM/DD', 'MM/DD/YYYY', 'MM-DD-YY',
  // month names ('Mar 10 2024', '10 March 2024'), a time alone, AM/PM; the empty text is 1900-01-01.
  // `style` picks the day-month order of the styles that have one (3, 103, 4, 104, 5, 105: day first).
  static std::optional<DateTimeValue> Parse(std::string_view text, int style, ParseError* error);

  // The text CONVERT gives for `style` (0, 100, 1..14, 101..114, 20, 120, 21, 121, 23, 126); nullopt for a
  // style that is not a date style.
  std::optional<std::string> Format(int style) const;

  // Styles that write the year, month and day first, in fixed width, with the time (if any) after them:
  // their texts order as the datetimes do, and the text cut to the day's width names one day. That width
  // (8 for 112; 10 for 20, 21, 23, 102, 111, 120, 121, 126), or 0 for any other style.
  static int DayPrefixWidth(int style);
  // The width of the whole text of such a style (19 for 120, 8 for 112), or 0 when it varies (126).
  static int DayStyleWidth(int style);
  // Midnight of the day whose `style` text, cut to DayPrefixWidth(style), is `text` (trailing blanks
  // ignored); nullopt when no day in datetime's range gives exactly that text.
  static std::optional<DateTimeValue> DayFromPrefix(std::string_view text, int style);

  // Days since 1900-01-01 as a number, the time of day its fraction; and back (nullopt out of range).
  double ToDays() const;
  static std::optional<DateTimeValue> FromDays(double days);
  // This value moved by a number of days (fractions are times of day); nullopt out of range.
  std::optional<DateTimeValue> AddDays(double delta) const;

  bool operator==(const DateTimeValue&) const = default;
};

// Days since 1900-01-01 of a civil date and back (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);

}  // namespace tallo::tsql
