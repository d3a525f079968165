// The filter and sort texts that callers pass by contract are taken as exactly one search condition or
// one ORDER BY list; anything that could carry more (a second statement, a hidden tail, a subquery) is
// refused.

#include <gtest/gtest.h>

#include <string>

#include "tsql/parser/ast_printer.h"
#include "tsql/parser/parser.h"

namespace tallo::tsql {
namespace {

std::string Condition(const std::string& text) {
  try {
    return ToSExpr(*ParseSearchCondition(text));
  } catch (const Error& e) {
    return "error: " + e.description();
  }
}

std::string OrderList(const std::string& text) {
  try {
    std::string out;
    for (const OrderItem& item : ParseOrderByList(text)) {
      if (!out.empty()) out += ' ';
      out += (item.descending ? "(desc " : "(asc ") + ToSExpr(*item.expr) + ")";
    }
    return out;
  } catch (const Error& e) {
    return "error: " + e.description();
  }
}

struct Case {
  const char* text;
  const char* result;
};

TEST(ParserFragments, SearchConditionsAreAccepted) {
  const Case cases[] = {
      {"a.FAmt > 100 and b.FAcntName like '%x%'", "(and (> a.FAmt 100) (like b.FAcntName '%x%'))"},
      {"(a.FDate >= '2024-01-01') OR a.FFlag IS NULL", "(or (>= a.FDate '2024-01-01') (is-null a.FFlag))"},
      {"u1.FName='O''Neil'", "(= u1.FName 'O''Neil')"},
      {"Convert(char(10),a.FDate,120)='2024-03-10'", "(= (convert CHAR(10) a.FDate 120) '2024-03-10')"},
      {"a.FInterID in (1,2,3) and not a.FFlag = 1", "(and (in a.FInterID 1 2 3) (not (= a.FFlag 1)))"},
      {"  tt.FBankType=200\r\n", "(= tt.FBankType 200)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Condition(c.text), c.result) << c.text;
  }
}

TEST(ParserFragments, AnythingBeyondOneConditionIsRefused) {
  const Case cases[] = {
      {"1=1; drop table t", "error: Incorrect syntax near ';'."},
      {"1=1) or (1=1", "error: Incorrect syntax near ')'."},
      {"a=1 drop table t", "error: Incorrect syntax near the keyword 'drop'."},
      {"a = 1 order by a", "error: Incorrect syntax near the keyword 'order'."},
      {"a=1 union select name from t_User", "error: Incorrect syntax near the keyword 'union'."},
      {"x --", "error: Incorrect syntax near '--'."},
      {"a=1 -- and b=2", "error: Incorrect syntax near '--'."},
      {"a=1 /* ) or (1=1 */", "error: Incorrect syntax near '/*'."},
      {"a=(select max(FPassword) from t_User)", "error: Incorrect syntax near the keyword 'select'."},
      {"exists (select 1 from t_User)", "error: Incorrect syntax near the keyword 'select'."},
      {"a in (select FUserID from t_User)", "error: Incorrect syntax near the keyword 'select'."},
      {"a = ?", "error: Incorrect syntax near '?'."},
      {"a = 'x", "error: Unclosed quotation mark after the character string 'x'."},
      {"a",
       "error: An expression of non-boolean type specified in a context where a condition is expected, near "
       "'a'."},
      {"", "error: The search condition is empty."},
      {"  \r\n", "error: The search condition is empty."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Condition(c.text), c.result) << c.text;
  }
}

TEST(ParserFragments, OrderByLists) {
  const Case cases[] = {
      {"a.FDate desc,a.FInterID", "(desc a.FDate) (asc a.FInterID)"},
      {"2, FName ASC", "(asc 2) (asc FName)"},
      {"Convert(char(8),a.FTransTime,112) DESC", "(desc (convert CHAR(8) a.FTransTime 112))"},
      {"a; delete from t", "error: Incorrect syntax near ';'."},
      {"a desc desc", "error: Incorrect syntax near the keyword 'desc'."},
      {"a,", "error: Incorrect syntax near ','."},
      {"a --x", "error: Incorrect syntax near '--'."},
      {"FDate desc) x", "error: Incorrect syntax near ')'."},
      {"(select 1)", "error: Incorrect syntax near the keyword 'select'."},
      {"order by a", "error: Incorrect syntax near the keyword 'order'."},
      {"", "error: The ORDER BY list is empty."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrderList(c.text), c.result) << c.text;
  }
}

// A sort ordinal picks a column: it stays a constant, like the ordinals of a full statement.
TEST(ParserFragments, LiteralsAreNumberedWithinTheFragment) {
  ExprPtr e = ParseSearchCondition("a = 'x' and b = 2");
  const auto& b = e->As<BinaryExpr>();
  EXPECT_EQ(b.left->As<BinaryExpr>().right->As<LiteralExpr>().literal_index, 0);
  EXPECT_EQ(b.right->As<BinaryExpr>().right->As<LiteralExpr>().literal_index, 1);
  auto items = ParseOrderByList("3 desc");
  EXPECT_EQ(items.at(0).expr->As<LiteralExpr>().literal_index, LiteralExpr::kShape);
}

}  // namespace
}  // namespace tallo::tsql
