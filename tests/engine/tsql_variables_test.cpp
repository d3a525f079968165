// Local variables and the session's values (@@ROWCOUNT, @@IDENTITY, SCOPE_IDENTITY(), @@ERROR,
// @@TRANCOUNT) across the statements of a batch: each case pairs a batch with the rows SQL Server gives
// for it, or with its error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "runner_database.h"

namespace tallo::engine {
namespace {

using testing_support::RunnerDatabase;

constexpr const char* kSchema = R"(
CREATE TABLE t_Acct (FID int IDENTITY(1,1) NOT NULL PRIMARY KEY, FName varchar(10) NULL, FAmt money NOT NULL DEFAULT 0)
CREATE TABLE t_Log (FKey varchar(10) NOT NULL PRIMARY KEY, FNo int IDENTITY(100,5) NOT NULL, FNote varchar(20) NULL)
INSERT INTO t_Acct (FName, FAmt) VALUES ('a', 1)
INSERT INTO t_Acct (FName, FAmt) VALUES ('b', 2)
INSERT INTO t_Acct (FName, FAmt) VALUES ('c', 3)
)";

struct Case {
  const char* sql;
  const char* expected;
};

class TsqlVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<RunnerDatabase>("tsql_variables");
    db_->Run(kSchema);
  }
  void ExpectRows(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      try {
        EXPECT_EQ(db_->Rows(c.sql), c.expected) << c.sql;
      } catch (const tallo::Error& e) {
        ADD_FAILURE() << c.sql << "\n  raised: " << e.description();
      }
    }
  }
  void ExpectErrors(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(db_->Error(c.sql), c.expected) << c.sql;
  }
  std::unique_ptr<RunnerDatabase> db_;
};

TEST_F(TsqlVariables, DeclareSetAndSelectAssignWithTheVariablesTypes) {
  ExpectRows({
      {"DECLARE @i int SELECT @i", "(NULL)"},
      {"DECLARE @i int = 5, @j int = 2 SELECT @i / @j, @i * 1.5", "(2, d:7.5)"},
      // An initial value may read the variables declared before it, also in the same DECLARE.
      {"DECLARE @a int = 2, @b int = @a + 1 SELECT @b", "(3)"},
      // A text too long for the variable is cut without an error; a number is converted to its type.
      {"DECLARE @s varchar(3) = 'abcdef' SELECT @s, LEN(@s)", "('abc', 3)"},
      {"DECLARE @s varchar = 'xyz' SELECT @s", "('x')"},
      {"DECLARE @c char(5) = 'ab' SELECT @c + '|'", "('ab   |')"},
      {"DECLARE @m money = 1.23456 SELECT @m", "($1.2346)"},
      {"DECLARE @i int = '42' SELECT @i + 1", "(43)"},
      {"DECLARE @d datetime = '20240310' SELECT DATEADD(day, 1, @d)", "(dt:2024-03-11 00:00:00.000)"},
      {"DECLARE @n decimal(5,2) SET @n = 3.14159 SELECT @n", "(d:3.14)"},
      {"DECLARE @s varchar(20) SET @s = 'x' SET @s = @s + 'y' SELECT @s", "('xy')"},
      // SELECT @v = ...: the last row's values stay; no row leaves the variable as it was.
      {"DECLARE @n varchar(10) SELECT @n = FName FROM t_Acct ORDER BY FID SELECT @n", "('c')"},
      {"DECLARE @n varchar(10) = 'none' SELECT @n = FName FROM t_Acct WHERE FID > 9 SELECT @n", "('none')"},
      {"DECLARE @t money, @c int SELECT @t = SUM(FAmt), @c = COUNT(*) FROM t_Acct SELECT @t, @c", "($6, 3)"},
      // Without FROM the assignments are made from left to right.
      {"DECLARE @a int = 1, @b int SELECT @a = 10, @b = @a + 1 SELECT @a, @b", "(10, 11)"},
      // Variables stand wherever an expression may: WHERE, subqueries, INSERT values, UPDATE's SET, IF.
      {"DECLARE @id int = 2 SELECT FName FROM t_Acct WHERE FID = @id", "('b')"},
      {"DECLARE @id int = 2 SELECT (SELECT FName FROM t_Acct WHERE FID = @id + 1)", "('c')"},
      {"DECLARE @k varchar(10) = 'k1' INSERT INTO t_Log (FKey, FNote) VALUES (@k, @k + '!') "
       "SELECT FNote FROM t_Log WHERE FKey = @k",
       "('k1!')"},
      {"DECLARE @x money = 10 UPDATE t_Acct SET FAmt = FAmt + @x WHERE FID = 1 SELECT FAmt FROM t_Acct WHERE FID = 1",
       "($11)"},
      {"DECLARE @n int SELECT @n = COUNT(*) FROM t_Acct IF @n > 2 SELECT 'many' ELSE SELECT 'few'", "('many')"},
      // A DECLARE in a branch that does not run still declares; its value does not come.
      {"IF 1 = 0 BEGIN DECLARE @z int = 5 END SELECT @z", "(NULL)"},
      // Names are not case-sensitive; each batch has variables of its own.
      {"DECLARE @Abc int = 7 SELECT @ABC", "(7)"},
      {"DECLARE @Abc int SELECT @Abc", "(NULL)"},
  });
  // Parameters and variables together, the batch run again with other values.
  for (int v : {1, 3}) {
    BoundParameter p{"", 3, 4, 1, Variant(static_cast<int32_t>(v))};
    EXPECT_EQ(db_->Rows("DECLARE @id int = ? SELECT FName FROM t_Acct WHERE FID = @id", {p}),
              v == 1 ? "('a')" : "('c')");
  }
}

TEST_F(TsqlVariables, VariablesAreRefusedAsSqlServerRefusesThem) {
  ExpectErrors({
      {"SELECT @nope", "Must declare the scalar variable \"@nope\"."},
      {"SELECT @a DECLARE @a int", "Must declare the scalar variable \"@a\"."},
      {"SET @nope = 1", "Must declare the scalar variable \"@nope\"."},
      {"DECLARE @a int, @A int",
       "The variable name '@A' has already been declared. Variable names must be unique within a query batch or "
       "stored procedure."},
      {"DECLARE @t text", "The text, ntext, and image data types are invalid for local variables."},
      {"DECLARE @a int SELECT @a = FID, FName FROM t_Acct",
       "A SELECT statement that assigns a value to a variable must not be combined with data-retrieval "
       "operations."},
      {"DECLARE @a int = 'x'", "Conversion failed when converting the varchar value 'x' to data type int."},
      {"DECLARE @a int SET @a = (SELECT FID FROM t_Acct)",
       "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, "
       ">= or when the subquery is used as an expression."},
      // SQL Server assigns row by row; a variable that reads itself there is refused, not answered otherwise.
      {"DECLARE @s varchar(20) = '' SELECT @s = @s + FName FROM t_Acct",
       "A SELECT with FROM that reads a variable it assigns (\"@s\") is not supported by this server."},
  });
}

TEST_F(TsqlVariables, RowCountFollowsEachStatement) {
  ExpectRows({
      {"SELECT FID FROM t_Acct SELECT @@ROWCOUNT", "(1) (2) (3)"},
      {"UPDATE t_Acct SET FAmt = FAmt WHERE FID < 3 SELECT @@ROWCOUNT", "(2)"},
      {"DELETE FROM t_Acct WHERE FID > 100 SELECT @@ROWCOUNT", "(0)"},
      {"DECLARE @n int SELECT @n = FID FROM t_Acct SELECT @@ROWCOUNT", "(3)"},
      {"DECLARE @n int SET @n = 1 SELECT @@ROWCOUNT", "(1)"},
      {"UPDATE t_Acct SET FAmt = FAmt DECLARE @n int SELECT @@ROWCOUNT", "(3)"},
      {"UPDATE t_Acct SET FAmt = FAmt BEGIN TRAN COMMIT SELECT @@ROWCOUNT", "(0)"},
      {"UPDATE t_Acct SET FAmt = FAmt WHERE FID = 1 IF @@ROWCOUNT = 1 SELECT 'one' ELSE SELECT 'other'", "('one')"},
      {"UPDATE t_Acct SET FAmt = FAmt IF 1 = 1 SELECT @@ROWCOUNT", "(0)"},
      {"DECLARE @n int UPDATE t_Acct SET FAmt = FAmt SET @n = @@ROWCOUNT SELECT @n", "(3)"},
  });
  // The rows of the second SELECT are what the caller asked for.
  auto outcomes = db_->Run("SELECT FID FROM t_Acct WHERE FID = 1 SELECT @@ROWCOUNT AS n");
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(testing_support::RenderRows(*outcomes[1].result), "(1)");
}

TEST_F(TsqlVariables, IdentityValuesOfTheSessionAndTheBatch) {
  ExpectRows({
      // The set-up's inserts ran on this connection, in another batch.
      {"SELECT @@IDENTITY, SCOPE_IDENTITY()", "(d:3, NULL)"},
      // The row id kind of identity and the counter kind (not the first column, seeded, stepped).
      {"INSERT INTO t_Acct (FName) VALUES ('d') SELECT @@IDENTITY, SCOPE_IDENTITY()", "(d:4, d:4)"},
      {"INSERT INTO t_Log (FKey) VALUES ('a') INSERT INTO t_Log (FKey) VALUES ('b') SELECT SCOPE_IDENTITY()",
       "(d:105)"},
      // An INSERT that adds no row leaves both as they were; another batch sees @@IDENTITY only.
      {"INSERT INTO t_Acct (FName) SELECT FName FROM t_Acct WHERE 1 = 0 SELECT @@IDENTITY", "(d:105)"},
      {"SELECT @@IDENTITY, SCOPE_IDENTITY()", "(d:105, NULL)"},
      {"DECLARE @id int INSERT INTO t_Acct (FName) VALUES ('e') SET @id = SCOPE_IDENTITY() "
       "SELECT FName FROM t_Acct WHERE FID = @id",
       "('e')"},
  });
}

TEST_F(TsqlVariables, TransactionCountAndErrorOfTheLastStatement) {
  ExpectRows({
      {"SELECT @@TRANCOUNT", "(0)"},
      {"BEGIN TRAN SELECT @@TRANCOUNT BEGIN TRAN SELECT @@TRANCOUNT", "(1)"},
      {"SELECT @@TRANCOUNT COMMIT SELECT @@TRANCOUNT COMMIT", "(2)"},
      {"SELECT @@TRANCOUNT", "(0)"},
      {"UPDATE t_Acct SET FAmt = 1 WHERE FID = 1 SELECT @@ERROR", "(0)"},
  });
  // A transaction of the session, begun outside T-SQL, counts as one.
  db_->RawExec("BEGIN");
  EXPECT_EQ(db_->Rows("SELECT @@TRANCOUNT"), "(1)");
  EXPECT_EQ(db_->Rows("BEGIN TRAN SELECT @@TRANCOUNT COMMIT"), "(2)");
  db_->RawExec("COMMIT");
  ExpectErrors({{"SELECT @@VERSION", "The system function @@VERSION is not supported by this server."}});
}

}  // namespace
}  // namespace tallo::engine
