// The filter and sort texts that callers pass by contract, across every method that splices one: each
// is refused, before any statement of the method runs, unless it is exactly one search condition (or
// one ORDER BY list) over the statement's own aliases and columns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "frame/info.h"
#include "platform/error.h"
#include "query_database.h"
#include "tsql/sql_error.h"

namespace tallo {
namespace {

using testing_support::Filter;
using testing_support::kAccount1;
using testing_support::QueryDatabase;
using testing_support::Texts;

TEST(CallerFragmentsTest, RefusesAnythingButOneConditionOrSortOverTheStatement) {
  QueryDatabase db("caller_fragments");
  const std::string dsn = db.Descriptor();

  const auto payments = [&](const char* key, const char* text) {
    return [&dsn, key, text] { Info().GetPaymentList(dsn, Filter({{key, Variant(text)}})); };
  };
  const auto lines = [&](const char* key, const char* text) {
    return [&dsn, key, text] {
      Info().GetBankDetail(dsn, Filter({{"MulSettAcnt", Variant(Texts({kAccount1}))},
                                        {"StartDate", Variant("2024-03-01")},
                                        {"EndDate", Variant("2024-03-31")},
                                        {key, Variant(text)}}));
    };
  };
  const auto notices = [&](const char* text) {
    return [&dsn, text] { Info().GetBankNotice(dsn, 102, "REC", Filter({{"FilterSQL", Variant(text)}})); };
  };
  const auto accounts = [&](const char* text) { return [&dsn, text] { Info().GetAcntList(dsn, text); }; };

  const struct {
    const char* name;
    std::function<void()> call;
    const char* source;
    const char* key;
  } cases[] = {
      {"a second statement", payments("FilterSql", "1=1; DELETE FROM t_BK_Payment"), "GetPaymentList", "FilterSql"},
      {"a statement without separator", payments("FilterSql", "1=1 DELETE FROM t_BK_Payment"), "GetPaymentList", "FilterSql"},
      {"a comment", payments("FilterSql", "a.FAmt>0 -- and the rest"), "GetPaymentList", "FilterSql"},
      {"a subquery", payments("FilterSql", "a.FInterID IN (SELECT FInterID FROM t_BK_PaymentLog)"), "GetPaymentList", "FilterSql"},
      {"a parenthesis closed early", payments("FilterSql", "a.FAmt>0) OR (1=1"), "GetPaymentList", "FilterSql"},
      {"no condition", payments("FilterSql", "a.FAmt"), "GetPaymentList", "FilterSql"},
      {"an alias the statement lacks", payments("FilterSql", "x.FAmt>0"), "GetPaymentList", "FilterSql"},
      {"a table of no alias", payments("FilterSql", "t_BK_Notice.FAmt>0"), "GetPaymentList", "FilterSql"},
      {"an unknown column", payments("FilterSql", "a.FNoSuch=1"), "GetPaymentList", "FilterSql"},
      {"a name of four tables", payments("FilterSql", "FName='x'"), "GetPaymentList", "FilterSql"},
      {"a sort with a second statement", payments("SortFields", "a.FInterID; DROP TABLE t_BK_Payment"), "GetPaymentList", "SortFields"},
      {"a sort by an unknown column", payments("SortFields", "FNoSuch"), "GetPaymentList", "SortFields"},
      {"a sort position beyond the columns", payments("SortFields", "49"), "GetPaymentList", "SortFields"},
      {"lines: an alias of the payment list", lines("FilterSQL", "c.FID='102'"), "GetBankDetail", "FilterSQL"},
      {"lines: a sort by a payment column", lines("SortFields", "a.FAmt"), "GetBankDetail", "SortFields"},
      {"notices: a write behind the condition", notices("a.FFlag=0; UPDATE t_BK_Notice SET FFlag=1"), "GetBankNotice", "FilterSQL"},
      {"accounts: the inner alias", accounts("a.FDeleted=1"), "GetAcntList", "strFilter"},
      {"accounts: a union", accounts("1=1 UNION SELECT * FROM t_User"), "GetAcntList", "strFilter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), tsql::kSqlErrorNumber);
      EXPECT_EQ(e.source(), std::string("Tallo_Bank.Info.") + c.source);
      EXPECT_EQ(e.description().rfind("\"" + std::string(c.key) + "\" is not one ", 0), 0u) << e.description();
    }
  }
  // Nothing that was refused ran.
  auto connection = Connection::Create();
  connection->Open(db.ConnectString());
  EXPECT_EQ(ToI4(connection->Execute("SELECT COUNT(*) FROM t_BK_Payment")->Fields(0).Value()), 5);
  EXPECT_EQ(ToI4(connection->Execute("SELECT COUNT(*) FROM t_BK_Notice WHERE FFlag=1")->Fields(0).Value()), 1);
}

}  // namespace
}  // namespace tallo
