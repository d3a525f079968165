// The physical connection pool: how each connection is set up, and what a connection given back must lose
// before the next logical connection gets it (its temporary tables and views, its open transaction).
#include "engine/sqlite/internal/connection_pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "scratch_database.h"

namespace tallo::engine::internal {
namespace {

constexpr std::chrono::milliseconds kTimeout{1000};
constexpr int64_t kCacheKib = 4096;

void Exec(PhysicalConnection& connection, const char* sql) {
  ASSERT_EQ(sqlite3_exec(connection.db(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection.db());
}

int64_t QueryInt(PhysicalConnection& connection, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection.db(), sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(connection.db());
  int64_t value = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

TEST(SqliteConnectionPool, ConnectionsAreSetUpForConcurrentDurableWrites) {
  testing_support::ScratchDatabase db("setup");
  ConnectionPool pool(db.path(), 4);
  auto connection = pool.Take(kTimeout, kCacheKib);
  EXPECT_EQ(QueryInt(*connection, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(QueryInt(*connection, "PRAGMA foreign_keys"), 0);
  EXPECT_EQ(QueryInt(*connection, "PRAGMA busy_timeout"), 1000);
  EXPECT_EQ(QueryInt(*connection, "PRAGMA main.cache_size"), -kCacheKib);
  pool.Return(std::move(connection));
  // A connection taken again gets the busy timeout and the page cache of its new holder.
  auto again = pool.Take(std::chrono::milliseconds(250), 2 * kCacheKib);
  EXPECT_EQ(QueryInt(*again, "PRAGMA busy_timeout"), 250);
  EXPECT_EQ(QueryInt(*again, "PRAGMA main.cache_size"), -2 * kCacheKib);
}

TEST(SqliteConnectionPool, ReturnedConnectionLosesTemporaryObjectsAndOpenTransaction) {
  testing_support::ScratchDatabase db("reset");
  ConnectionPool pool(db.path(), 4);
  auto connection = pool.Take(kTimeout, kCacheKib);
  PhysicalConnection* const physical = connection.get();
  Exec(*connection, "create table kept (a int)");
  Exec(*connection, "create temp table \"#Data\" (a int)");
  Exec(*connection, "create temp table scratch (a int)");
  Exec(*connection, "create temp view scratch_view as select a from scratch");
  Exec(*connection, "begin immediate");
  Exec(*connection, "insert into kept values (1)");
  pool.Return(std::move(connection));
  ASSERT_EQ(pool.IdleCount(), 1u);

  auto again = pool.Take(kTimeout, kCacheKib);
  ASSERT_EQ(again.get(), physical);
  EXPECT_FALSE(again->InTransaction());
  EXPECT_EQ(QueryInt(*again, "select count(*) from temp.sqlite_master"), 0);
  EXPECT_EQ(QueryInt(*again, "select count(*) from kept"), 0);
  // The name is free again for the next logical connection.
  Exec(*again, "create temp table \"#Data\" (b text)");
}

// A connection is given back after many calls that made no temporary object, and Reset does not look
// for them then; one made by a T-SQL statement is still dropped.
TEST(SqliteConnectionPool, ReturnedConnectionLosesTheTemporaryTablesOfItsStatements) {
  testing_support::ScratchDatabase db("reset_runner");
  ConnectionPool pool(db.path(), 4);
  pool.Return(pool.Take(kTimeout, kCacheKib));
  for (const char* statement : {"SELECT 1", "CREATE TABLE #Work (a int)", "SELECT 1 AS a INTO #Copy"}) {
    SCOPED_TRACE(statement);
    auto connection = pool.Take(kTimeout, kCacheKib);
    connection->runner().Execute(statement, {});
    pool.Return(std::move(connection));
    auto again = pool.Take(kTimeout, kCacheKib);
    EXPECT_EQ(QueryInt(*again, "select count(*) from temp.sqlite_master"), 0);
    pool.Return(std::move(again));
  }
}

// The next logical connection on the same physical one finds the temporary tables gone, also where a
// statement asks for them by name only.
TEST(SqliteConnectionPool, TheNextHolderDoesNotSeeTheTemporaryTablesOfThePrevious) {
  testing_support::ScratchDatabase db("reset_probe");
  ConnectionPool pool(db.path(), 4);
  const std::string probe = "IF OBJECT_ID('tempdb..#Data') IS NULL SELECT 0 ELSE SELECT 1";
  auto connection = pool.Take(kTimeout, kCacheKib);
  PhysicalConnection* const physical = connection.get();
  connection->runner().Execute("CREATE TABLE #Data (a int)", {});
  EXPECT_EQ(ToI4(connection->runner().Execute(probe, {}).back().result->rows.at(0).at(0)), 1);
  pool.Return(std::move(connection));
  auto again = pool.Take(kTimeout, kCacheKib);
  ASSERT_EQ(again.get(), physical);
  EXPECT_EQ(ToI4(again->runner().Execute(probe, {}).back().result->rows.at(0).at(0)), 0);
}

// A temporary table counting its ids with AUTOINCREMENT leaves SQLite's sequence table behind, which may
// not be dropped: the connection is still reset and reused, and the table's name starts its ids over.
TEST(SqliteConnectionPool, ReturnedConnectionIsReusedAfterAnAutoincrementTable) {
  testing_support::ScratchDatabase db("reset_sequence");
  ConnectionPool pool(db.path(), 4);
  auto connection = pool.Take(kTimeout, kCacheKib);
  PhysicalConnection* const physical = connection.get();
  Exec(*connection, "create temp table \"#Data\" (id integer primary key autoincrement, a int)");
  Exec(*connection, "insert into \"#Data\" (a) values (1), (2)");
  pool.Return(std::move(connection));
  ASSERT_EQ(pool.IdleCount(), 1u);

  auto again = pool.Take(kTimeout, kCacheKib);
  ASSERT_EQ(again.get(), physical);
  EXPECT_EQ(QueryInt(*again, "select count(*) from temp.sqlite_master where name not like 'sqlite%'"), 0);
  Exec(*again, "create temp table \"#Data\" (id integer primary key autoincrement, a int)");
  Exec(*again, "insert into \"#Data\" (a) values (3)");
  EXPECT_EQ(QueryInt(*again, "select id from \"#Data\""), 1);
}

}  // namespace
}  // namespace tallo::engine::internal
