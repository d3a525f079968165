/*
 * Checks Date, a millisecond count in `ms`, against its calendar parts, its OLE day number and its
 * text forms. Most tests build a date from one form, convert it and compare the result with
 * another form or with the starting date. The valid range runs from year 100 to the last
 * millisecond of 9999. Outside it FromOle and FromParts throw errors::kOverflow, while
 * TryFromParts and Parse give nullopt.
 */
#include "platform/date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/error.h"

namespace tallo {
namespace {

// Prints the fields as they stand, without validating them, so it also serves for failure messages
// about impossible dates such as month 13. Milliseconds are included because the comparisons made
// through this text must notice them.
std::string Show(const DateParts& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return buf;
}

// Returns 0 when `f` does not throw, so 0 means the argument was accepted. An exception of another
// type passes through and fails the test.
int ErrorOf(void (*f)(double), double arg) {
  try {
    f(arg);
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(DateTest, OleNumbers) {
  struct Row {
    double ole;
    DateParts parts;
    double back;  // what ToOle gives for the date; differs from `ole` only for the "-0" day
  };
  // The whole part picks the day and the size of the fraction picks the time: -1.75 is day -1,
  // 1899-12-29, plus 0.75 of a day, 18:00. Day 0 therefore has two spellings, -0.25 and 0.25 both
  // being 06:00 on 1899-12-30, and ToOle gives the positive one.
  const std::vector<Row> rows = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {1.0, {1899, 12, 31, 0, 0, 0, 0}, 1.0},
      {2.0, {1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {1.25, {1899, 12, 31, 6, 0, 0, 0}, 1.25},
      {0.5, {1899, 12, 30, 12, 0, 0, 0}, 0.5},
      // Before the epoch the fraction still counts forward from that day's midnight.
      {-1.0, {1899, 12, 29, 0, 0, 0, 0}, -1.0},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {-1.75, {1899, 12, 29, 18, 0, 0, 0}, -1.75},
      {-2.5, {1899, 12, 28, 12, 0, 0, 0}, -2.5},
      {-0.25, {1899, 12, 30, 6, 0, 0, 0}, 0.25},
      {45361.625, {2024, 3, 10, 15, 0, 0, 0}, 45361.625},
      {-657434.0, {100, 1, 1, 0, 0, 0, 0}, -657434.0},
      {-657434.5, {100, 1, 1, 12, 0, 0, 0}, -657434.5},
      {2958465.0, {9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
      {2958465.0 + 86399999.0 / 86400000.0, {9999, 12, 31, 23, 59, 59, 999}, 2958465.0 + 86399999.0 / 86400000.0},
      {1.0 / 3, {1899, 12, 30, 8, 0, 0, 0}, 1.0 / 3},
  };
  for (const Row& r : rows) {
    const Date d = Date::FromOle(r.ole);
    EXPECT_EQ(Show(d.Parts()), Show(r.parts)) << r.ole;
    EXPECT_EQ(d, Date::FromParts(r.parts)) << r.ole;
    // The tolerance of 1e-9 days is under a tenth of a millisecond, enough for floating-point
    // noise but not for a date one millisecond off.
    EXPECT_NEAR(d.ToOle(), r.back, 1e-9) << r.ole;
    EXPECT_EQ(Date::FromOle(d.ToOle()), d) << r.ole;
  }
}

TEST(DateTest, OleNumbersOutsideTheValidYears) {
  const auto from_ole = [](double v) { (void)Date::FromOle(v); };
  // -657435 is the day before 0100-01-01 and 2958466 the day after 9999-12-31. Doubles of this
  // size are about 4.7e-10 apart, so 2958465.9999999999 is already stored as 2958466. NaN compares
  // false with everything, so a check that looks only for values below or above the limits would
  // let it through.
  for (double v : {-657435.0, -657435.5, 2958466.0, 2958465.9999999999, 1e300, -1e300,
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ErrorOf(from_ole, v), errors::kOverflow) << v;
  }
  // The last representable moment before the limit still counts.
  EXPECT_EQ(ErrorOf(from_ole, -657434.99999), 0);
}

// Dates over the whole range survive the trip through parts, the OLE number and the storage text.
TEST(DateTest, RoundTripsOverTheWholeRange) {
  const Date first = Date::FromParts({100, 1, 1, 0, 0, 0, 0});
  const Date last = Date::FromParts({9999, 12, 31, 23, 59, 59, 999});
  // The step is 37 days and 01:02:03.456, so the day, the clock time and the milliseconds keep
  // shifting over the roughly 97,600 dates tried. The loop need not land on `last`, which is why
  // that date is checked separately afterwards.
  for (int64_t ms = first.ms; ms <= last.ms; ms += 86'400'000LL * 37 + 3'723'456) {
    const Date d{ms};
    const DateParts p = d.Parts();
    ASSERT_EQ(Date::FromParts(p), d) << Show(p);
    ASSERT_EQ(Date::FromOle(d.ToOle()), d) << Show(p);
    ASSERT_EQ(Date::Parse(d.ToStorageText()), d) << d.ToStorageText();
    ASSERT_EQ(Date::Parse(d.ToIsoText()), d) << d.ToIsoText();
  }
  EXPECT_EQ(Date::FromOle(last.ToOle()), last);
}

TEST(DateTest, PartsValidation) {
  struct Row {
    DateParts parts;
    bool valid;
  };
  const std::vector<Row> rows = {
      {{2024, 2, 29, 0, 0, 0, 0}, true},      {{2023, 2, 29, 0, 0, 0, 0}, false},
      {{1900, 2, 29, 0, 0, 0, 0}, false},     {{2000, 2, 29, 0, 0, 0, 0}, true},
      {{2024, 4, 31, 0, 0, 0, 0}, false},     {{2024, 12, 31, 23, 59, 59, 999}, true},
      {{100, 1, 1, 0, 0, 0, 0}, true},        {{99, 12, 31, 0, 0, 0, 0}, false},
      {{9999, 12, 31, 0, 0, 0, 0}, true},     {{10000, 1, 1, 0, 0, 0, 0}, false},
      {{2024, 0, 1, 0, 0, 0, 0}, false},      {{2024, 13, 1, 0, 0, 0, 0}, false},
      {{2024, 1, 0, 0, 0, 0, 0}, false},      {{2024, 1, 1, 24, 0, 0, 0}, false},
      {{2024, 1, 1, 0, 60, 0, 0}, false},     {{2024, 1, 1, 0, 0, 60, 0}, false},
      {{2024, 1, 1, 0, 0, 0, 1000}, false},   {{2024, 1, 1, -1, 0, 0, 0}, false},
  };
  for (const Row& r : rows) {
    // Both functions must apply the same rules: where this one gives nullopt, FromParts has to
    // throw.
    EXPECT_EQ(Date::TryFromParts(r.parts).has_value(), r.valid) << Show(r.parts);
    if (!r.valid) {
      try {
        (void)Date::FromParts(r.parts);
        ADD_FAILURE() << Show(r.parts);
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kOverflow);
      }
    }
  }
}

TEST(DateTest, TextForms) {
  struct Row {
    DateParts parts;
    const char* default_text;
    const char* storage_text;
    const char* iso_text;
  };
  // The default text leaves out the time only at exact midnight: 7 ms later it shows "00:00:00",
  // although the milliseconds are not printed. They are cut off, not rounded, so 23:59:59.999
  // stays on its own day.
  const std::vector<Row> rows = {
      {{2024, 3, 10, 0, 0, 0, 0}, "2024-03-10", "2024-03-10 00:00:00.000", "2024-03-10T00:00:00.000"},
      {{2024, 3, 10, 15, 0, 0, 0}, "2024-03-10 15:00:00", "2024-03-10 15:00:00.000", "2024-03-10T15:00:00.000"},
      {{2024, 3, 10, 0, 0, 0, 7}, "2024-03-10 00:00:00", "2024-03-10 00:00:00.007", "2024-03-10T00:00:00.007"},
      {{100, 1, 1, 0, 0, 0, 0}, "0100-01-01", "0100-01-01 00:00:00.000", "0100-01-01T00:00:00.000"},
      {{1899, 12, 29, 6, 5, 4, 321}, "1899-12-29 06:05:04", "1899-12-29 06:05:04.321", "1899-12-29T06:05:04.321"},
      {{9999, 12, 31, 23, 59, 59, 999}, "9999-12-31 23:59:59", "9999-12-31 23:59:59.999",
       "9999-12-31T23:59:59.999"},
  };
  for (const Row& r : rows) {
    const Date d = Date::FromParts(r.parts);
    EXPECT_EQ(d.ToDefaultText(), r.default_text);
    EXPECT_EQ(d.ToStorageText(), r.storage_text);
    EXPECT_EQ(d.ToIsoText(), r.iso_text);
    // The default form reads back as the same date to the second.
    const auto back = Date::Parse(d.ToDefaultText());
    ASSERT_TRUE(back.has_value()) << r.default_text;
    EXPECT_EQ(back->ms, d.ms - r.parts.millisecond);
  }
}

TEST(DateTest, HasTimeAndDatePart) {
  const Date midnight = Date::FromParts({2024, 3, 10, 0, 0, 0, 0});
  const Date evening = Date::FromParts({2024, 3, 10, 18, 30, 0, 0});
  const Date before_epoch = Date::FromParts({1899, 12, 29, 6, 0, 0, 0});
  EXPECT_FALSE(midnight.HasTime());
  EXPECT_TRUE(evening.HasTime());
  EXPECT_TRUE(before_epoch.HasTime());
  EXPECT_EQ(evening.DatePart(), midnight);
  // A date before the epoch must go back to its own midnight, not forward to that of 1899-12-30.
  EXPECT_EQ(before_epoch.DatePart(), Date::FromParts({1899, 12, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(Date::FromOle(-1.0).HasTime());
}

TEST(DateTest, Parse) {
  struct Row {
    const char* text;
    std::optional<DateParts> want;
  };
  // A fourth decimal of the seconds rounds to the millisecond and may carry: 23:59:59.9996 becomes
  // midnight of the next day. On 9999-12-31 the same carry leaves the valid range and gives
  // nullopt. A written hour of 24 is refused, not carried. Separators may be dashes or slashes but
  // not one of both, and the form without separators needs exactly eight digits.
  const std::vector<Row> rows = {
      {"2024-03-10", DateParts{2024, 3, 10, 0, 0, 0, 0}},
      {"  2024-03-10\t", DateParts{2024, 3, 10, 0, 0, 0, 0}},
      {"2024-03-10 ", DateParts{2024, 3, 10, 0, 0, 0, 0}},
      {"2024-03-10 15:04", DateParts{2024, 3, 10, 15, 4, 0, 0}},
      {"2024-03-10 15:04:05", DateParts{2024, 3, 10, 15, 4, 5, 0}},
      {"2024-03-10 15:04:05.1", DateParts{2024, 3, 10, 15, 4, 5, 100}},
      {"2024-03-10 15:04:05.123", DateParts{2024, 3, 10, 15, 4, 5, 123}},
      {"2024-03-10 15:04:05.1234", DateParts{2024, 3, 10, 15, 4, 5, 123}},
      {"2024-03-10 15:04:05.1235", DateParts{2024, 3, 10, 15, 4, 5, 124}},
      {"2024-03-10 23:59:59.9996", DateParts{2024, 3, 11, 0, 0, 0, 0}},
      {"2024-03-10T15:04:05.123", DateParts{2024, 3, 10, 15, 4, 5, 123}},
      {"2024-03-10 5:04", DateParts{2024, 3, 10, 5, 4, 0, 0}},
      {"2024/3/5", DateParts{2024, 3, 5, 0, 0, 0, 0}},
      {"2024/03/05 7:08:09", DateParts{2024, 3, 5, 7, 8, 9, 0}},
      {"20240310", DateParts{2024, 3, 10, 0, 0, 0, 0}},
      {"0100-01-01", DateParts{100, 1, 1, 0, 0, 0, 0}},
      {"9999-12-31 23:59:59.999", DateParts{9999, 12, 31, 23, 59, 59, 999}},
      {"2024-02-29", DateParts{2024, 2, 29, 0, 0, 0, 0}},
      // Impossible dates and times.
      {"2023-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"20231301", std::nullopt},
      {"0099-12-31", std::nullopt},
      {"9999-12-31 23:59:59.9996", std::nullopt},
      {"2024-03-10 24:00", std::nullopt},
      {"2024-03-10 12:60", std::nullopt},
      {"2024-03-10 12:00:60", std::nullopt},
      // Not date texts.
      {"", std::nullopt},
      {"2024", std::nullopt},
      {"2024-03", std::nullopt},
      {"2024-03/10", std::nullopt},
      {"2024-03-10 15", std::nullopt},
      {"2024-03-10 15:4", std::nullopt},
      {"2024-03-10 15:04:05.", std::nullopt},
      {"2024-03-10 15:04:05 PM", std::nullopt},
      {"2024-03-10x", std::nullopt},
      {"2024-003-10", std::nullopt},
      {"240310", std::nullopt},
      {"202403101", std::nullopt},
      {"10/03/2024", std::nullopt},
      {"+2024-03-10", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = Date::Parse(r.text);
    if (!r.want) {
      // The message is evaluated only on failure, when `got` holds a date, so the dereference is
      // valid.
      EXPECT_FALSE(got.has_value()) << '"' << r.text << "\" gave " << got->ToStorageText();
    } else {
      ASSERT_TRUE(got.has_value()) << '"' << r.text << '"';
      EXPECT_EQ(Show(got->Parts()), Show(*r.want)) << '"' << r.text << '"';
    }
  }
}

TEST(DateTest, NowIsAValidDate) {
  const Date now = Date::Now();
  EXPECT_TRUE(Date::TryFromParts(now.Parts()).has_value());
  EXPECT_GT(now, Date::FromParts({2020, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tallo
