// Splitting of T-SQL scripts (the schema, operator scripts, test fixtures) into batches at lines that hold only GO (any letter case, blanks around
// it allowed), as SQL Server's tools split them. GO is a separator of the tools, not a T-SQL statement, so
// it never reaches the engine. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallo {

struct ScriptBatch {
  int first_line = 1;  // 1-based line of the script where the batch starts
  std::string text;
};

// The batches of a script, in order; batches holding only blanks are left out.
std::vector<ScriptBatch> SplitGoBatches(std::string_view script);

}  // namespace tallo
