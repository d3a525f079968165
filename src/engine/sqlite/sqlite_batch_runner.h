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
// The schema versions the catalog compares are read before a statement unless this connection has stayed
// in one transaction since the last reading and run only INSERT, UPDATE, DELETE or IF in it, when no
// other connection's change can be seen and none of its own has been made.
//
// Ownership: the runner does not own the sqlite3 handle; the caller keeps it open for the runner's
// lifetime. Construction registers the runtime (functions, collations) on the handle and takes its
// commit and rollback hooks, which count the transactions that end; destruction gives them back. So a
// handle has one runner at a time, and nothing else sets those hooks on it.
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallo::engine
