// SqliteBatchRunner: runs a T-SQL batch on one SQLite connection. Each statement of the batch is compiled
// by the T-SQL compatibility layer against the catalog as it stands when the statement runs, executed,
// and its outcome (rows fully fetched with SQL Server's column descriptions, or a count of affected rows)
// collected. `?` markers across the whole batch take the bound parameters in order.
//
// A text run again with parameters of the same types is not lexed or parsed again: the runner keeps
// the last 256 batch texts it ran (least recently used out first, and no more than its plan bytes in
// all; a text whose parse alone is larger is not kept) with their parse, their literals' values and
// each statement's translation, and checks each translation against the catalog
// before each use as the translation cache does, so a changed table or temporary table is bound anew.
// Statements stay prepared on the connection (least recently used out first).
//
// The schema versions the catalog compares are not read before every statement, which would cost a read
// transaction each. They are read after a statement of this connection that may change the schema, when
// a statement is bound anew, and before each use of a translation that depends on tables of the file
// without touching them (OBJECT_ID); any other statement that touches the file has SQLite check the
// schema version when it starts, and a change another connection made shows when SQLite has to prepare
// the statement again: the runner refuses that while it steps (through the authorizer), so the statement
// fails before doing anything, and binds and runs it again against the versions read anew.
//
// Ownership: the runner does not own the sqlite3 handle; the caller keeps it open for the runner's
// lifetime. Construction registers the runtime (functions, collations) on the handle and sets its
// authorizer and rollback hook (a rollback may take back the connection's own schema changes);
// destruction removes them. So a handle has one runner at a time, and nothing else sets those on it.
//
// Thread-safety: a runner is used by one thread at a time, as its connection is; so are its plans and
// prepared statements. The translations it holds are immutable and shared through the process-wide
// translation cache.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine_session.h"

struct sqlite3;

namespace tallo::engine {

class SqliteBatchRunner {
 public:
  static constexpr size_t kDefaultPlanBytes = size_t{4} << 20;

  explicit SqliteBatchRunner(sqlite3* db, size_t plan_bytes = kDefaultPlanBytes);
  ~SqliteBatchRunner();
  SqliteBatchRunner(const SqliteBatchRunner&) = delete;
  SqliteBatchRunner& operator=(const SqliteBatchRunner&) = delete;

  // Runs every statement of `batch` in order. A failing statement raises its error in SQL Server's
  // words; the effects of the statements before it stay (unless the caller rolls back). A batch that
  // outlives `limits.timeout` or whose token is tripped stops at its next step with the time-out or
  // cancellation error (SQLite rolls back a transaction whose write it interrupted); damage to the
  // database file raises the engine's corruption error with SQLite's own words.
  std::vector<StatementOutcome> Execute(std::string_view batch, const std::vector<BoundParameter>& params,
                                        const ExecuteLimits& limits = {});

  // Whether a statement that may change the schema (and so make a temporary table) was run since the
  // last call; clears the answer.
  bool TakeSchemaStatements();
  // Tells the runner that the connection's schema was changed by other means (tables dropped directly),
  // so that it reads the versions again before its next statement.
  void SchemaChangedOutside();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallo::engine
