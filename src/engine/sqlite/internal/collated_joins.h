// Joins on text keys that are equal under the text collation but not byte for byte ('x' and 'x ', as a
// char(n) key meets a varchar one): SQLite 3.40 checks the keys of an automatic index (and of an analysed
// table's index) against a Bloom filter hashed from the raw values before the collation compares them,
// and so drops such rows from INNER and LEFT joins and from UPDATE and DELETE with FROM. This turns that
// pre-check off on each connection. Whether it is needed, and whether the library's switch for it (a
// testing interface, not promised to stay) works, is found out once per process on a scratch in-memory
// database; where the switch does not work, the connection builds no automatic indexes instead (a
// documented setting), which keeps the joins of temporary tables, derived tables and unindexed columns
// right at the cost of speed (an analysed table's index may then still be pre-checked).
//
// Functions only; the process-wide finding is made once, safely from any thread; a connection is set up
// by the thread that uses it.
#pragma once

struct sqlite3;

namespace tallo::engine::internal {

// Sets `db` up so that its joins on text keys find every row the collation calls equal.
void KeepJoinsCollated(sqlite3* db);

}  // namespace tallo::engine::internal
