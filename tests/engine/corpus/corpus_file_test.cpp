// The corpus format's reader and matcher: a corpus case that is read wrongly, or a placeholder that
// matches too much, would let a wrong result pass unnoticed.
#include <gtest/gtest.h>

#include <string>

#include "engine/corpus/corpus_file.h"
#include "platform/variant.h"

namespace tallo::corpus {
namespace {

using json = nlohmann::ordered_json;

TEST(CorpusFileTest, ReadsCasesWithTheirParametersAndExpectedRows) {
  const std::string text =
      "# header\n"
      "fixture payments\n"
      "script schema/demo.sql\n"
      "\n"
      "statement count 2\n"
      "params [{\"type\":6,\"size\":8,\"value\":{\"$currency\":\"1.2500\"}}]\n"
      "params [{\"type\":200,\"size\":3,\"value\":\"CNY\"}]\n"
      "Update t Set a=?\n"
      " Where b=?\n"
      "\n"
      "# a comment between cases\n"
      "query rowsort\n"
      "Select a From t\n"
      "----\n"
      "[{\"name\":\"a\",\"type\":3}]\n"
      "[2]\n"
      "[1]\n"
      "\n"
      "name missing-table\n"
      "statement error Invalid object name 'x'.\n"
      "Select * From x\n";
  const CorpusFile file = ParseCorpusFile("f.test", text, "/src");
  ASSERT_EQ(file.setup_scripts, (std::vector<std::string>{"/src/tests/corpus/fixtures/payments.sql",
                                                          "/src/schema/demo.sql"}));
  ASSERT_EQ(file.cases.size(), 3u);

  const CorpusCase& update = file.cases[0];
  EXPECT_EQ(update.kind, CaseKind::kStatementCount);
  EXPECT_EQ(update.line, 5);
  EXPECT_EQ(update.expected_count, 2);
  EXPECT_EQ(update.sql, "Update t Set a=?\r\n Where b=?");
  ASSERT_EQ(update.parameters.size(), 2u);
  EXPECT_EQ(update.parameters[0].type, 6);
  EXPECT_EQ(update.parameters[0].size, 8);
  EXPECT_EQ(update.parameters[0].value, Variant(Currency::FromScaled(12500)));
  EXPECT_EQ(update.parameters[1].value, Variant("CNY"));

  const CorpusCase& query = file.cases[1];
  EXPECT_EQ(query.kind, CaseKind::kQuery);
  EXPECT_TRUE(query.rowsort);
  EXPECT_EQ(query.expected_fields, json::parse(R"([{"name":"a","type":3}])"));
  ASSERT_EQ(query.expected_rows.size(), 2u);
  EXPECT_EQ(query.row_lines, (std::vector<int>{16, 17}));

  EXPECT_EQ(file.cases[2].kind, CaseKind::kStatementError);
  EXPECT_EQ(file.cases[2].expected_error, "Invalid object name 'x'.");
  EXPECT_EQ(file.cases[2].line, 20);
  EXPECT_EQ(file.Find("missing-table"), &file.cases[2]);
  EXPECT_EQ(file.cases[0].name, "");
  EXPECT_EQ(file.Find("query"), nullptr);
}

TEST(CorpusFileTest, RefusesMalformedCasesNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"select 1\n", "f.test:1: not a case header"},
      {"statement count two\nselect 1\n", "f.test:1: the count is not a number"},
      {"statement ok\n\n", "f.test:1: the case has no T-SQL"},
      {"query\nselect 1\n\n", "f.test:1: a query needs a line ----"},
      {"query\nselect 1\n----\n\n", "f.test:4: a query needs a line of fields"},
      {"query\nselect 1\n----\n[{\"name\":\"a\"}]\n", "f.test:4: the fields line"},
      {"query\nselect 1\n----\n[{\"name\":\"a\",\"type\":3}]\n[1,2]\n", "f.test:5: a row is a JSON array"},
      {"query\nselect 1\n----\n[{\"name\":\"a\",\"type\":3}]\n[1\n", "f.test:5: not JSON"},
      {"query rowsort\nselect 1\n----\n[{\"name\":\"a\",\"type\":135}]\n[{\"$any\":\"date\"}]\n",
       "f.test:5: rows with $any placeholders cannot be sorted"},
      {"statement ok\nparams [{\"type\":3,\"value\":1}]\nselect ?\n", "f.test:2: a parameter is"},
      {"statement ok\nparams [{\"type\":3,\"size\":4,\"value\":{\"$currency\":\"x\"}}]\nselect ?\n",
       "f.test:2: parameter value"},
      {"statement ok\nselect 1\n\nfixture late\n", "f.test:4: not a case header"},
      {"name two words\nstatement ok\nselect 1\n", "f.test:1: a case name is one word"},
      {"name lone\n\nstatement ok\nselect 1\n", "f.test:1: a name line must come right before its case"},
      {"name a\nstatement ok\nselect 1\n\nname a\nstatement ok\nselect 2\n", "f.test:5: the name a is taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseCorpusFile("f.test", c.text, "/src");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

TEST(CorpusFileTest, PlaceholdersMatchOnlyTheirKind) {
  struct Case {
    const char* expected;
    const char* actual;
    bool matches;
  };
  const Case cases[] = {
      {R"({"$any":"date"})", R"({"$date":"2024-03-10T15:00:00.000"})", true},
      {R"({"$any":"date"})", R"("2024-03-10")", false},
      {R"({"$any":"date"})", "null", false},
      {R"({"$any":"currency"})", R"({"$currency":"1.0000"})", true},
      {R"({"$any":"currency"})", R"({"$decimal":"1"})", false},
      {R"({"$any":"decimal"})", R"({"$decimal":"1"})", true},
      {R"({"$any":"string"})", R"("x")", true},
      {R"({"$any":"string"})", "3", false},
      {R"({"$any":"value"})", "0", true},
      {R"({"$any":"value"})", "null", false},
      {R"({"$any":"nonsense"})", "1", false},
      {R"([1,{"$any":"date"}])", R"([1,{"$date":"2024-03-10T00:00:00.000"}])", true},
      {R"([1,{"$any":"date"}])", R"([2,{"$date":"2024-03-10T00:00:00.000"}])", false},
      {R"([1,{"$any":"date"}])", R"([1])", false},
      {R"([1,"a",null])", R"([1,"a",null])", true},
      {R"([1,"a",null])", R"([1,"A",null])", false},
      {R"({"$currency":"1.0000"})", R"({"$currency":"1.0001"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " vs " + c.actual);
    EXPECT_EQ(MatchesExpected(json::parse(c.expected), json::parse(c.actual)), c.matches);
  }
}

}  // namespace
}  // namespace tallo::corpus
