// The operator's T-SQL shell (`tallo-bank sql`): runs the batches of a script, separated by GO lines, in
// order on one connection, and writes one JSON line per statement result: the fields and rows of a
// result set, the count of affected rows of a statement that counts them, or the error of a failing
// statement (the rest of that batch is skipped, the next batch runs). Values in the wire encoding.
//
// Thread-safety: one shell per thread.
#pragma once

#include <ostream>
#include <string_view>

#include "platform/engine_session.h"

namespace tallo::host {

// Runs `script` on `session`, writing result lines to `out`. Returns the number of batches that failed.
int RunSqlScript(EngineSession& session, std::string_view script, std::ostream& out);

}  // namespace tallo::host
