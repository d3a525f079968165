/*
 * Checks Currency, which keeps an amount as a 64-bit count of ten-thousandths in `scaled`. Amounts
 * go in as raw counts, texts or whole units and come out as texts, counts or doubles, compared
 * with exact values. Many rows sit at the two ends of the int64_t range, where a result must fit
 * or be refused with errors::kOverflow. A text that is not a number gives nullopt instead.
 */
#include "platform/currency.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/error.h"

namespace tallo {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(CurrencyTest, TextForms) {
  struct Row {
    int64_t scaled;
    const char* plain;
    const char* fixed;
  };
  const std::vector<Row> rows = {
      {0, "0", "0.0000"},
      {1, "0.0001", "0.0001"},
      {-1, "-0.0001", "-0.0001"},
      {1000000, "100", "100.0000"},
      {12345000, "1234.5", "1234.5000"},
      {-123400, "-12.34", "-12.3400"},
      {-5000, "-0.5", "-0.5000"},
      {10, "0.001", "0.0010"},
      {kMax, "922337203685477.5807", "922337203685477.5807"},
      {kMin, "-922337203685477.5808", "-922337203685477.5808"},
  };
  for (const Row& r : rows) {
    const Currency c = Currency::FromScaled(r.scaled);
    EXPECT_EQ(c.ToString(), r.plain);
    EXPECT_EQ(c.ToFixedString(), r.fixed);
    // Both forms read back exactly.
    EXPECT_EQ(Currency::Parse(r.plain), c) << r.plain;
    EXPECT_EQ(Currency::Parse(r.fixed), c) << r.fixed;
  }
}

TEST(CurrencyTest, Parse) {
  struct Row {
    const char* text;
    std::optional<int64_t> scaled;  // nullopt: not a number
    int error = 0;
  };
  // Digits past the fourth decimal are rounded half to even: "0.00015" is 1.5 counts and gives 2,
  // "0.00005" is 0.5 and gives 0. The range applies to the rounded count, so
  // "-922337203685477.58085" ties to the even kMin and fits, while "-922337203685477.58086"
  // overflows.
  const std::vector<Row> rows = {
      {"100.50", 1005000},
      {" -0.1 ", -1000},
      {"0.00005", 0},
      {"0.00015", 2},
      {"0.000050001", 1},
      {"-0.00005", 0},
      {"2.5e-4", 2},
      {"1E4", 100000000},
      {"0.00000000000000000000000000000001", 0},
      {"922337203685477.58074999", kMax},
      {"922337203685477.5808", std::nullopt, errors::kOverflow},
      {"-922337203685477.58085", kMin},
      {"-922337203685477.58086", std::nullopt, errors::kOverflow},
      {"1e15", std::nullopt, errors::kOverflow},
      {"", std::nullopt},
      {"$5", std::nullopt},
      {"5-", std::nullopt},
      {"(5)", std::nullopt},
      {"1,000.00", std::nullopt},
  };
  for (const Row& r : rows) {
    try {
      const auto c = Currency::Parse(r.text);
      EXPECT_EQ(r.error, 0) << r.text;
      ASSERT_EQ(c.has_value(), r.scaled.has_value()) << r.text;
      if (c) {
        EXPECT_EQ(c->scaled, *r.scaled) << r.text;
      }
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), r.error) << r.text;
    }
  }
}

TEST(CurrencyTest, FromUnitsAndToDouble) {
  EXPECT_EQ(Currency::FromUnits(-12).scaled, -120000);
  EXPECT_EQ(Currency::FromUnits(922337203685477).scaled, 9223372036854770000);
  EXPECT_EQ(Currency::FromUnits(-922337203685477).scaled, -9223372036854770000);
  // One unit past the limit is 9223372036854780000 counts, above kMax. For kMax and kMin
  // themselves the multiplication by 10000 does not fit in 64 bits.
  for (int64_t units : {int64_t{922337203685478}, int64_t{-922337203685478}, kMax, kMin}) {
    try {
      (void)Currency::FromUnits(units);
      ADD_FAILURE() << units;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kOverflow);
    }
  }
  EXPECT_EQ(Currency::FromScaled(12345).ToDouble(), 1.2345);
  EXPECT_EQ(Currency::FromScaled(-1).ToDouble(), -0.0001);
  // Beyond 2^53 the amount still rounds to the nearest double.
  EXPECT_EQ(Currency::FromScaled(kMax).ToDouble(), 922337203685477.5807);
  // This count is 2^53 + 1, which no double holds, so converting it before dividing by 10000 would
  // lose its last unit.
  EXPECT_EQ(Currency::FromScaled(9007199254740993).ToDouble(), 900719925474.0993);
}

}  // namespace
}  // namespace tallo
