// Identity columns of regular tables: ids from the seed by the increment, never handed out twice (not
// after the newest rows are deleted, nor on a later connection), the declared type, refused explicit
// values, and tables made before identities became row ids, whose counter and trigger keep working.
#include <string>

#include <gtest/gtest.h>

#include "runner_database.h"

namespace tallo::engine {
namespace {

using testing_support::RunnerDatabase;

// The first value of plain SQLite's answer, as text ("" when there is no row or it is NULL).
std::string RawText(RunnerDatabase& db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  std::string out;
  EXPECT_EQ(sqlite3_prepare_v2(db.raw(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return out;
}

TEST(SqliteIdentity, RegularTablesCountFromTheSeedAndNeverReuseIds) {
  const struct {
    const char* columns;
    const char* ids;    // after three rows, the newest deleted, a new connection, and one more
    const char* type;   // the data-access type of the column
    bool row_id;        // whether SQLite's row id can hold it
  } cases[] = {
      {"FID int IDENTITY(1,1) NOT NULL PRIMARY KEY, v int", "(1) (2) (4)", "3", true},
      {"FID int IDENTITY(1,1) NOT NULL, v int", "(1) (2) (4)", "3", true},
      {"FID int IDENTITY(100,1), v int", "(100) (101) (103)", "3", true},
      {"FID bigint IDENTITY(5,1) NOT NULL, v int", "(i8:5) (i8:6) (i8:8)", "20", true},
      {"FID tinyint IDENTITY(1,1) NOT NULL, v int", "(u1:1) (u1:2) (u1:4)", "17", true},
      {"FID smallint IDENTITY(10,5) NOT NULL, v int", "(i2:10) (i2:15) (i2:25)", "2", false},
      {"FID int IDENTITY(-3,2) NOT NULL, v int", "(-3) (-1) (3)", "3", false},
      {"FID int IDENTITY(0,1) NOT NULL, v int", "(0) (1) (3)", "3", false},
      {"v int NOT NULL, FID int IDENTITY(1,1) NOT NULL, PRIMARY KEY (v, FID)", "(1) (2) (4)", "3", false},
      {"FKey varchar(10) NOT NULL PRIMARY KEY, FID int IDENTITY(1,1) NOT NULL, v int", "(1) (2) (4)", "3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    RunnerDatabase db("identity");
    try {
      db.Run(std::string("CREATE TABLE t_Id (") + c.columns + ")");
      const std::string create = RawText(db, "SELECT sql FROM main.sqlite_master WHERE name = 't_Id'");
      EXPECT_EQ(create.find("AUTOINCREMENT") != std::string::npos, c.row_id) << create;
      const bool keyed = std::string(c.columns).find("FKey") != std::string::npos;
      for (int v = 1; v <= 3; ++v) {
        const std::string n = std::to_string(v);
        db.Run(keyed ? "INSERT INTO t_Id (FKey, v) VALUES ('k" + n + "', " + n + ")"
                     : "INSERT INTO t_Id (v) VALUES (" + n + ")");
      }
      db.Run("DELETE FROM t_Id WHERE v = 3");
      db.Reopen();
      db.Run(keyed ? "INSERT INTO t_Id (FKey, v) VALUES ('k4', 4)" : "INSERT INTO t_Id (v) VALUES (4)");
      EXPECT_EQ(db.Rows("SELECT FID FROM t_Id ORDER BY FID"), c.ids);
      const auto outcomes = db.Run("SELECT FID FROM t_Id");
      ASSERT_TRUE(outcomes.at(0).result);
      EXPECT_EQ(std::to_string(outcomes[0].result->fields.at(0).type), c.type);
      EXPECT_EQ(db.Error("INSERT INTO t_Id (FID, v) VALUES (50, 1)"),
                "Cannot insert explicit value for identity column in table 't_Id' when IDENTITY_INSERT is set to OFF.");
      EXPECT_EQ(db.Error("UPDATE t_Id SET FID = 1"), "Cannot update identity column 'FID'.");
      // A table made again under the same name starts from its seed.
      db.Run("DROP TABLE t_Id");
      db.Run(std::string("CREATE TABLE t_Id (") + c.columns + ")");
      db.Run(keyed ? "INSERT INTO t_Id (FKey, v) VALUES ('k1', 1)" : "INSERT INTO t_Id (v) VALUES (1)");
      EXPECT_EQ(db.Rows("SELECT FID FROM t_Id"), std::string(c.ids).substr(0, std::string(c.ids).find(')') + 1));
    } catch (const tallo::Error& e) {
      ADD_FAILURE() << e.description();
    }
  }
}

// Rows of one insert take ids one after another, in the order the insert delivers them.
TEST(SqliteIdentity, RowsOfOneInsertTakeConsecutiveIds) {
  RunnerDatabase db("identity_rows");
  db.Run("CREATE TABLE t_Id (FID int IDENTITY(1,1) NOT NULL PRIMARY KEY, v varchar(5) NULL)");
  db.Run("INSERT INTO t_Id (v) VALUES ('a'), ('b'), ('c')");
  db.Run("INSERT INTO t_Id (v) SELECT v FROM t_Id WHERE v <> 'b' ORDER BY v");
  db.Run("INSERT INTO t_Id DEFAULT VALUES");
  EXPECT_EQ(db.Rows("SELECT FID, v FROM t_Id ORDER BY FID"),
            "(1, 'a') (2, 'b') (3, 'c') (4, 'a') (5, 'c') (6, NULL)");
}

// Rows loaded by another tool with explicit ids: the next id the layer hands out follows the highest,
// even after those rows are deleted again.
TEST(SqliteIdentity, IdsGivenByHandAdvanceTheSequence) {
  RunnerDatabase db("identity_hand");
  db.Run("CREATE TABLE t_Id (FID int IDENTITY(1,1) NOT NULL PRIMARY KEY, v int NULL)");
  db.RawExec("INSERT INTO t_Id (FID, v) VALUES (10, 1), (20, 2)");
  db.RawExec("DELETE FROM t_Id WHERE FID = 20");
  db.Run("INSERT INTO t_Id (v) VALUES (3)");
  EXPECT_EQ(db.Rows("SELECT FID, v FROM t_Id ORDER BY FID"), "(10, 1) (21, 3)");
}

// A database made when identities of regular tables were kept in the counter table and filled by a
// trigger: its tables keep that form, insert with increasing ids from where the counter stands, and sit
// beside tables made now; dropping one clears its counter.
TEST(SqliteIdentity, TablesWithTheEarlierCounterFormKeepWorking) {
  RunnerDatabase db("identity_counter");
  db.RawExec(
      "CREATE TABLE \"main\".\"t_Old\" (\"FID\" INT IDENTITY(1,1), \"FName\" VARCHAR(20) COLLATE tsql_ci, "
      "PRIMARY KEY (\"FID\"));"
      "CREATE TABLE IF NOT EXISTS \"main\".\"tsql_identity\" (name TEXT PRIMARY KEY, last INTEGER NOT NULL);"
      "INSERT OR REPLACE INTO \"main\".\"tsql_identity\" (name, last) VALUES ('t_old', 0);"
      "CREATE TRIGGER \"main\".\"tsql_identity_t_Old\" AFTER INSERT ON \"t_Old\" FOR EACH ROW WHEN NEW.\"FID\" IS "
      "NULL BEGIN UPDATE \"tsql_identity\" SET last = last + 1 WHERE name = 't_old'; UPDATE \"t_Old\" SET \"FID\" = "
      "(SELECT last FROM \"tsql_identity\" WHERE name = 't_old') WHERE rowid = NEW.rowid; END;"
      "INSERT INTO t_Old (FName) VALUES ('a'), ('b'), ('c');");
  db.Reopen();
  db.Run("DELETE FROM t_Old WHERE FName = 'c'");
  db.Run("INSERT INTO t_Old (FName) VALUES ('d')");
  db.Run("INSERT INTO t_Old (FName) SELECT FName FROM t_Old WHERE FName IN ('a', 'b') ORDER BY FName");
  EXPECT_EQ(db.Rows("SELECT FID, FName FROM t_Old ORDER BY FID"), "(1, 'a') (2, 'b') (4, 'd') (5, 'a') (6, 'b')");
  const auto outcomes = db.Run("SELECT FID FROM t_Old");
  EXPECT_EQ(outcomes.at(0).result->fields.at(0).type, 3);
  EXPECT_EQ(db.Error("INSERT INTO t_Old (FID, FName) VALUES (9, 'x')"),
            "Cannot insert explicit value for identity column in table 't_Old' when IDENTITY_INSERT is set to OFF.");

  db.Run("CREATE TABLE t_New (FID int IDENTITY(1,1) NOT NULL PRIMARY KEY, FName varchar(20) NULL)");
  db.Run("INSERT INTO t_New (FName) SELECT FName FROM t_Old WHERE FID > 4 ORDER BY FID");
  db.Run("INSERT INTO t_Old (FName) VALUES ('e')");
  EXPECT_EQ(db.Rows("SELECT FID, FName FROM t_New ORDER BY FID"), "(1, 'a') (2, 'b')");
  EXPECT_EQ(db.Rows("SELECT MAX(FID) FROM t_Old"), "(7)");

  db.Run("DROP TABLE t_Old");
  EXPECT_EQ(RawText(db, "SELECT count(*) FROM main.tsql_identity WHERE name = 't_old'"), "0");
  db.Run("CREATE TABLE t_Old (FID int IDENTITY(1,1) NOT NULL PRIMARY KEY, FName varchar(20) NULL)");
  db.Run("INSERT INTO t_Old (FName) VALUES ('again')");
  EXPECT_EQ(db.Rows("SELECT FID, FName FROM t_Old"), "(1, 'again')");
}

}  // namespace
}  // namespace tallo::engine
