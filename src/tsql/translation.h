// Translation: what a T-SQL statement becomes for one engine — the engine's statements to run in order,
// which of them yields the rows or the affected-row count, the result columns with their SQL Server types,
// and the values to bind (literals of the text and `?` parameters). Immutable once built; shared between
// sessions through the translation cache.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tsql/binder/bound.h"
#include "tsql/types/sql_type.h"

namespace tallo::tsql {

struct ResultColumn {
  std::string name;
  SqlType type;
};

struct Translation {
  enum class Outcome : uint8_t {
    kRows,       // a result set
    kCount,      // rows affected
    kNone,       // neither (DDL, SET)
    kCondition,  // the truth value of an IF condition (first column of the first row)
  };
  Outcome outcome = Outcome::kNone;
  std::vector<std::string> statements;
  int result_statement = -1;  // the statement whose rows or change count is the outcome
  std::vector<ResultColumn> columns;
  std::vector<Slot> slots;  // ?N in the statements is slots[N-1]

  // A column's declared type changed where the engine's SQL cannot change it: the engine rebuilds
  // `table` with its rows, keys, indexes and triggers, and `column` declared as `declared_type`.
  struct Redeclaration {
    std::string table;
    bool temporary = false;
    std::string column;
    std::string declared_type;
  };
  std::optional<Redeclaration> redeclaration;
};

}  // namespace tallo::tsql
