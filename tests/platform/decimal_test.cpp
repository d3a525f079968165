/*
 * Checks Decimal, a sign with a magnitude of up to 96 bits and a scale of 0 to 28 decimals. Texts
 * enter through Parse, directly or by way of D, and the results are read back as text, compared,
 * or converted to Currency, int64_t and double. Wherever digits have to be dropped, the expected
 * values are rounded once, with ties going to the even neighbour. Values that do not fit raise
 * errors::kOverflow.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/error.h"

namespace tallo {
namespace {

// The cast comes before the shift because an int cannot be shifted by 96 bits. The value is
// 79228162514264337593543950335.
constexpr unsigned __int128 kMax96 = (static_cast<unsigned __int128>(1) << 96) - 1;

// What Parse gives for a text: the plain text and scale of the result, "" for not a number, or an
// error number.
struct ParseRow {
  const char* text;
  const char* want;  // nullptr: not a number
  int scale = -1;    // -1: not checked
  int error = 0;
};

TEST(DecimalTest, Parse) {
  // Rounding once matters for 5.1e-29: it is 0.51 of the last place and gives 1, but going through
  // 29 decimals first would make it a tie and give 0. "79228162514264337593543950335.5" ties to
  // the even 2^96, which no longer fits. The longest exponents exceed 64 bits and must still end
  // as zero or as overflow.
  const std::vector<ParseRow> rows = {
      {"0", "0", 0},
      {"-0", "0", 0},
      {"  12.5 ", "12.5", 1},
      {"12.50", "12.5"},
      {"+3", "3", 0},
      {"-0.001", "-0.001", 3},
      {".25", "0.25", 2},
      {"7.", "7", 0},
      {"1e3", "1000", 0},
      {"1.5E-3", "0.0015", 4},
      {"-2.5e+2", "-250", 0},
      // 28 and 29 significant digits.
      {"1234567890123456789012345678", "1234567890123456789012345678", 0},
      {"79228162514264337593543950335", "79228162514264337593543950335", 0},
      {"-79228162514264337593543950335", "-79228162514264337593543950335", 0},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      {"1.2345678901234567890123456789", "1.2345678901234567890123456789", 28},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
      // Beyond 28 decimals or 96 bits the fraction is rounded half to even, once.
      {"7.9228162514264337593543950336", "7.922816251426433759354395034", 27},
      {"0.00000000000000000000000000005", "0", 28},
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002", 28},
      {"0.000000000000000000000000000051", "0.0000000000000000000000000001", 28},
      {"1.00000000000000000000000000005", "1", 28},
      {"1.00000000000000000000000000015", "1.0000000000000000000000000002", 28},
      {"79228162514264337593543950334.5", "79228162514264337593543950334", 0},
      {"79228162514264337593543950334.51", "79228162514264337593543950335", 0},
      {"1e-99999999999999999999", "0", 28},
      {"0.000e999999", "0"},
      // Integral parts that do not fit.
      {"79228162514264337593543950336", nullptr, -1, errors::kOverflow},
      {"79228162514264337593543950335.5", nullptr, -1, errors::kOverflow},
      {"1e29", nullptr, -1, errors::kOverflow},
      {"1e999999999999999999999", nullptr, -1, errors::kOverflow},
      // Not numbers.
      {"", nullptr},
      {"abc", nullptr},
      {"1.2.3", nullptr},
      {"12x", nullptr},
      {"1e", nullptr},
      {"--1", nullptr},
      {"1 000", nullptr},
  };
  for (const ParseRow& r : rows) {
    try {
      const auto d = Decimal::Parse(r.text);
      // Reached only if Parse did not throw, so a row that expects an error fails here.
      EXPECT_EQ(r.error, 0) << r.text;
      if (r.want == nullptr) {
        EXPECT_FALSE(d.has_value()) << r.text << " gave " << d->ToString();
        continue;
      }
      ASSERT_TRUE(d.has_value()) << r.text;
      EXPECT_EQ(d->ToString(), r.want) << r.text;
      // ToString drops trailing zeros, so the text alone does not show how many decimals are
      // stored.
      if (r.scale >= 0) {
        EXPECT_EQ(d->scale(), r.scale) << r.text;
      }
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), r.error) << r.text;
    }
  }
}

// For texts known to be numbers: the result is dereferenced unchecked, so one that Parse answers
// with nullopt would be undefined behaviour.
Decimal D(const char* text) { return *Decimal::Parse(text); }

TEST(DecimalTest, FromParts) {
  EXPECT_EQ(Decimal::FromParts(true, 125, 1).ToString(), "-12.5");
  EXPECT_EQ(Decimal::FromParts(false, kMax96, 28).ToString(), "7.9228162514264337593543950335");
  // Zero drops its sign, so there is no negative zero to tell apart from zero.
  EXPECT_FALSE(Decimal::FromParts(true, 0, 3).negative());
  for (auto [magnitude, scale] : std::vector<std::pair<unsigned __int128, int>>{{kMax96 + 1, 0}, {1, 29}, {1, -1}}) {
    try {
      (void)Decimal::FromParts(false, magnitude, scale);
      ADD_FAILURE() << "scale " << scale;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kOverflow);
    }
  }
  // The magnitude 2^63 does not fit in int64_t, so the sign cannot be removed by negating the
  // argument in that type.
  EXPECT_EQ(Decimal::FromInt(std::numeric_limits<int64_t>::min()).ToString(), "-9223372036854775808");
  EXPECT_EQ(Decimal::FromCurrency(Currency::FromScaled(-123450)).ToString(), "-12.345");
  EXPECT_EQ(Decimal::FromCurrency(Currency::FromScaled(-123450)).scale(), 4);
}

TEST(DecimalTest, Compare) {
  struct Row {
    const char* a;
    const char* b;
    int want;
  };
  // Values of different scale have to be brought to a common one. For the row with scales 0 and 28
  // that means a 96-bit number times 10^28, about 190 bits, more than __int128 holds.
  const std::vector<Row> rows = {
      {"12.50", "12.5", 0},
      {"0", "-0.000", 0},
      {"-1", "0", -1},
      {"0.1", "0.11", -1},
      {"10", "9.99", 1},
      {"-2", "-1.5", -1},
      {"-1.5", "-2", 1},
      {"1.0000000000000000000000000001", "1", 1},
      {"79228162514264337593543950335", "7.9228162514264337593543950335", 1},
      {"0.0000000000000000000000000002", "0.0000000000000000000000000001", 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Compare(D(r.a), D(r.b)), r.want) << r.a << " vs " << r.b;
    // Swapping the operands must flip the sign, and the result must be exactly -1, 0 or 1.
    EXPECT_EQ(Compare(D(r.b), D(r.a)), -r.want) << r.b << " vs " << r.a;
    EXPECT_EQ(D(r.a) == D(r.b), r.want == 0) << r.a << " vs " << r.b;
  }
}

TEST(DecimalTest, ToCurrencyAndInt64RoundHalfToEven) {
  struct Row {
    const char* text;
    int64_t currency_scaled;
    int64_t whole;
  };
  // As counts, 1.23445 is 12344.5 and goes to 12344, while 1.23455 is 12345.5 and goes to 12346. A
  // nonzero digit far below the half, as in the row just above 0.00005, breaks the tie upwards.
  const std::vector<Row> rows = {
      {"2.5", 25000, 2},
      {"3.5", 35000, 4},
      {"-2.5", -25000, -2},
      {"1.23445", 12344, 1},
      {"1.23455", 12346, 1},
      {"-1.23455", -12346, -1},
      {"0.00005", 0, 0},
      {"0.00015", 2, 0},
      {"0.0000500000000000000000000001", 1, 0},
      {"922337203685477.5807", std::numeric_limits<int64_t>::max(), 922337203685478},
      {"-922337203685477.5808", std::numeric_limits<int64_t>::min(), -922337203685478},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(D(r.text).ToCurrency().scaled, r.currency_scaled) << r.text;
    EXPECT_EQ(D(r.text).ToInt64(), r.whole) << r.text;
  }
  EXPECT_EQ(D("9223372036854775807.4").ToInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(D("-9223372036854775808").ToInt64(), std::numeric_limits<int64_t>::min());
  // D runs inside the try block, so these texts must fit a Decimal themselves; otherwise Parse
  // would raise the same error and the conversion would go untested. The first is 2^63 - 0.5
  // counts and ties to the even 2^63, one too many.
  for (const char* text : {"922337203685477.58075", "-922337203685477.58086", "1e20"}) {
    try {
      (void)D(text).ToCurrency();
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kOverflow) << text;
    }
  }
  // The first ties to the even 2^63 and overflows. The second needs its extra digits, because a
  // bare .5 would tie back to -9223372036854775808, which fits.
  for (const char* text : {"9223372036854775807.5", "-9223372036854775808.5000001", "79228162514264337593543950335"}) {
    try {
      (void)D(text).ToInt64();
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kOverflow) << text;
    }
  }
}

TEST(DecimalTest, ToDoubleRoundsOnce) {
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-12.5").ToDouble(), -12.5);
  EXPECT_EQ(D("79228162514264337593543950335").ToDouble(), 79228162514264337593543950335.0);
  // 10^28 is not exact as a double, so dividing by it in floating point could round twice.
  // EXPECT_EQ allows no difference in the last bit.
  EXPECT_EQ(D("0.0000000000000000000000000001").ToDouble(), 1e-28);
  EXPECT_EQ(D("0").ToDouble(), 0.0);
}

}  // namespace
}  // namespace tallo
