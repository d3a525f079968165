#include "engine/sqlite/internal/collated_joins.h"

#include <sqlite3.h>

namespace tallo::engine::internal {

namespace {

// SQLite's optimisation bit of the Bloom filter (SQLITE_BloomFilter, internal to the library).
constexpr unsigned kBloomFilterOptimization = 0x00080000;

enum class Remedy { kNone, kNoBloomFilter, kNoAutomaticIndex };

void TurnOffBloomFilter(sqlite3* db) {
  sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kBloomFilterOptimization);
}

// Whether a join of 'x' with 'x ' under SQLite's own RTRIM collation (which the pre-check fails just as
// it fails ours) finds its row where SQLite builds an automatic index for it: the CROSS JOIN keeps the
// one-row table inner, where the index goes. Any failure of the probe counts as a wrong answer.
bool JoinFindsBlankPaddedKey(bool bloom_filter_off) {
  sqlite3* db = nullptr;
  bool right = false;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    if (bloom_filter_off) TurnOffBloomFilter(db);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_exec(db,
                     "CREATE TABLE a (k TEXT COLLATE RTRIM); CREATE TABLE b (k TEXT COLLATE RTRIM);"
                     "INSERT INTO a VALUES ('x'); INSERT INTO b VALUES ('x ');",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM b CROSS JOIN a ON a.k = b.k", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      right = sqlite3_column_int(stmt, 0) == 1;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return right;
}

Remedy FindRemedy() {
  if (JoinFindsBlankPaddedKey(false)) return Remedy::kNone;
  if (JoinFindsBlankPaddedKey(true)) return Remedy::kNoBloomFilter;
  return Remedy::kNoAutomaticIndex;
}

}  // namespace

void KeepJoinsCollated(sqlite3* db) {
  static const Remedy remedy = FindRemedy();
  switch (remedy) {
    case Remedy::kNone: break;
    case Remedy::kNoBloomFilter: TurnOffBloomFilter(db); break;
    case Remedy::kNoAutomaticIndex: sqlite3_exec(db, "PRAGMA automatic_index=OFF", nullptr, nullptr, nullptr); break;
  }
}

}  // namespace tallo::engine::internal
