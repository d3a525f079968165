#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/formatter.h"
#include "platform/string_builder.h"
#include "platform/utility.h"

namespace tallo {
namespace {

int32_t ErrorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(StringBuilderTest, AppendsAndCountsCharacters) {
  StringBuilder sb;
  EXPECT_EQ(sb.Length(), 0);
  sb.Append("付款");
  sb.Append("ab");
  sb.Append("");
  EXPECT_EQ(sb.ToString(), "付款ab");
  EXPECT_EQ(sb.Length(), 4);
  // A character split across two appends is still one character.
  sb.Append("\xE5\x8D");
  sb.Append("\x95");
  EXPECT_EQ(sb.ToString(), "付款ab单");
  EXPECT_EQ(sb.Length(), 5);
}

TEST(StringBuilderTest, RemoveCountsCharactersFromOne) {
  struct Case {
    int32_t start, count;
    std::string expected;
  };
  const Case cases[] = {
      {1, 1, "款ab单"},   {2, 2, "付b单"},  {5, 1, "付款ab"}, {4, 10, "付款a"},
      {6, 3, "付款ab单"}, {3, 0, "付款ab单"},
  };
  for (const Case& c : cases) {
    StringBuilder sb;
    sb.Append("付款ab单");
    sb.Remove(c.start, c.count);
    EXPECT_EQ(sb.ToString(), c.expected) << c.start << "," << c.count;
    EXPECT_EQ(sb.Length(), Utility::StorageLength(c.expected));
  }
}

TEST(StringBuilderTest, RemoveWholeLengthEmptiesAndBadArgumentsRaiseFive) {
  StringBuilder sb;
  sb.Append("abc,");
  sb.Remove(1, sb.Length());
  EXPECT_EQ(sb.ToString(), "");
  sb.Remove(1, sb.Length());  // on an empty builder too
  EXPECT_EQ(sb.Length(), 0);

  sb.Append("xy");
  for (auto [start, count] : {std::pair{0, 1}, {4, 0}, {1, -1}, {-3, 1}}) {
    EXPECT_EQ(ErrorNumberOf([&] { sb.Remove(start, count); }), errors::kInvalidProcedureCall) << start << "," << count;
  }
  EXPECT_EQ(sb.ToString(), "xy");
}

TEST(UtilityTest, FormatTextReplacesNumberedPlaceholders) {
  std::vector<Variant> eleven;
  for (int i = 1; i <= 11; ++i) eleven.push_back("<" + std::to_string(i) + ">");
  struct Case {
    std::string text;
    std::vector<Variant> args;
    std::string expected;
  };
  const Case cases[] = {
      {"单据%1已审核", {42}, "单据42已审核"},
      {"%2 before %1", {"x", "y"}, "y before x"},
      {"%1%1", {"x"}, "xx"},
      {"no placeholder", {"x"}, "no placeholder"},
      {"%3 and %0 and %", {"x"}, "%3 and %0 and %"},
      {"100%", {}, "100%"},
      {"%10|%11|%1|%12", eleven, "<10>|<11>|<1>|<1>2"},  // %12 is the first followed by 2
      {"%10", {"x", "y"}, "x0"},  // with two arguments the tenth does not exist
      {"%01", {"x"}, "%01"},
      {"%1", {"%2"}, "%2"},  // replacements are not scanned again
      {"[%1][%2]", {Variant(), Variant::Null()}, "[][]"},
      {"%1", {Currency::FromScaled(123400)}, "12.34"},
      {"%99999999999999999999", {"x"}, "%99999999999999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utility::FormatText(c.text, c.args), c.expected) << c.text;
}

TEST(UtilityTest, TruncateAndStorageLengthCountCharacters) {
  struct Case {
    std::string text;
    int32_t max;
    std::string truncated;
    int32_t length;
  };
  const Case cases[] = {
      {"", 5, "", 0},
      {"abc", 5, "abc", 3},
      {"abcdef", 3, "abc", 6},
      {"中国工商银行", 4, "中国工商", 6},
      {"中国工商银行", 6, "中国工商银行", 6},
      {"中a国b", 3, "中a国", 4},
      {"付款", 0, "", 2},
      {"😀x", 1, "😀", 2},  // a four-byte character is one character
      // Bytes that are not well-formed UTF-8 count one each and are never split off silently.
      {"\x80\xFFz", 2, "\x80\xFF", 3},
      {"a\xE4\xB8", 2, "a\xE4", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utility::TruncateText(c.text, c.max), c.truncated) << c.text;
    EXPECT_EQ(Utility::StorageLength(c.text), c.length) << c.text;
  }
  EXPECT_EQ(ErrorNumberOf([] { Utility::TruncateText("abc", -1); }), errors::kInvalidProcedureCall);
}

TEST(UtilityTest, ValueOrDefaultReplacesOnlyNull) {
  EXPECT_EQ(Utility::ValueOrDefault(Variant::Null(), 0), Variant(0));
  EXPECT_EQ(Utility::ValueOrDefault(5, 0), Variant(5));
  EXPECT_TRUE(Utility::ValueOrDefault(Variant(), 0).IsEmpty());
  EXPECT_EQ(Utility::ValueOrDefault("", "d"), Variant(""));
}

TEST(FormatterTest, RendersDatesAndDateTexts) {
  const Date afternoon = Date::FromParts({2024, 3, 10, 15, 4, 5, 678});
  const Date midnight = Date::FromParts({2024, 1, 2});
  struct Case {
    Variant value;
    std::string date, date_time;
  };
  const Case cases[] = {
      {afternoon, "2024-03-10", "2024-03-10 15:04:05"},
      {midnight, "2024-01-02", "2024-01-02 00:00:00"},
      {"2024-03-10 15:04:05", "2024-03-10", "2024-03-10 15:04:05"},
      {"2024-1-2", "2024-01-02", "2024-01-02 00:00:00"},
      {" 2024/12/31 23:59:59 ", "2024-12-31", "2024-12-31 23:59:59"},
      {Date::FromParts({105, 7, 8, 9, 0, 0}), "0105-07-08", "0105-07-08 09:00:00"},
      {Variant(), "", ""},
      {Variant::Null(), "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Formatter::FormatDate(c.value, "YYYY-MM-DD"), c.date) << c.date;
    EXPECT_EQ(Formatter::FormatDateTime(c.value, "YYYY-MM-DD hh:mm:ss"), c.date_time) << c.date_time;
  }
  EXPECT_EQ(Formatter::FormatDate(afternoon, ""), "2024-03-10");
  EXPECT_EQ(Formatter::FormatDateTime(afternoon, ""), "2024-03-10 15:04:05");
  EXPECT_EQ(Formatter::FormatDateTime(afternoon, "DD.MM.YYYY hh:mm:ss.fff"), "10.03.2024 15:04:05.678");
}

TEST(FormatterTest, TextThatIsNoDateRaisesThirteen) {
  for (const char* text : {"not a date", "2024-02-30", ""}) {
    EXPECT_EQ(ErrorNumberOf([&] { Formatter::FormatDate(text, "YYYY-MM-DD"); }), errors::kTypeMismatch) << text;
  }
}

}  // namespace
}  // namespace tallo
