// The text collation every comparison, grouping and sort of translated T-SQL uses: case-insensitive over
// Latin, Greek, Cyrillic and full-width letters, trailing blanks ignored, other characters by code point.
#include <gtest/gtest.h>

#include <string>

#include "engine/sqlite/sqlite_runtime.h"

namespace tallo::engine {
namespace {

TEST(SqliteCollation, ComparesWithoutCaseAndTrailingBlanks) {
  const struct {
    std::string a, b;
    int order;  // the sign of CompareText(a, b)
  } cases[] = {
      {"BA000123", "ba000123", 0},
      {"abc", "abc   ", 0},
      {"", "   ", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"ab ", "ab c", -1},         // an inner blank still counts
      {"Z", "a", 1},               // folded before comparing: 'z' after 'a'
      {"[", "a", -1},              // '[' (0x5B) sorts before the folded letters
      {"\u00C9t\u00E9", "\u00E9T\u00C9", 0},  // Latin-1 letters fold
      {"\u0416", "\u0436", 0},     // Cyrillic
      {"\u0391\u0392", "\u03B1\u03B2", 0},  // Greek
      {"\uFF21", "\uFF41", 0},     // full-width
      {"a", "\u00E9", -1},         // ASCII before the accented letter
      {"z", "\u00E9", -1},
      {"\u00E9a", "\u00C9B", -1},  // back to ASCII after a multi-byte character
      {"\u5C0F\u8BA1", "\u5408\u8BA1", 1},  // other scripts by code point
      {"\u5C0F\u8BA1", "\u5C0F\u8BA1  ", 0},
      {"\u5C0F", "\u5C0F\u8BA1", -1},
      {"x\xC3", "x\xC3", 0},       // a cut-off character stands for its byte
      {"x\xC3", "xA", 1},
  };
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(CompareText(c.a, c.b)), c.order) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(sign(CompareText(c.b, c.a)), -c.order) << "'" << c.b << "' vs '" << c.a << "'";
  }
}

}  // namespace
}  // namespace tallo::engine
