#include "engine/sqlite/sqlite_batch_runner.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <list>
#include <unordered_map>

#include "engine/sqlite/sqlite_catalog.h"
#include "engine/sqlite/sqlite_runtime.h"
#include "tsql/binder/binder.h"
#include "tsql/parser/parser.h"
#include "tsql/sql_error.h"
#include "tsql/translation_cache.h"

namespace tallo::engine {

namespace {

using tsql::StoredValue;

constexpr size_t kPreparedCapacity = 256;

tsql::DateTimeValue Now(bool utc) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  if (utc) {
    gmtime_r(&secs, &tm);
  } else {
    localtime_r(&secs, &tm);
  }
  tsql::DateTimeValue::Parts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               std::min(tm.tm_sec, 59), static_cast<int>(ms)};
  return tsql::DateTimeValue::FromParts(p).value_or(tsql::DateTimeValue{});
}

void Bind(sqlite3_stmt* stmt, int index, const StoredValue& v) {
  switch (v.kind) {
    case StoredValue::Kind::kNull: sqlite3_bind_null(stmt, index); break;
    case StoredValue::Kind::kInteger: sqlite3_bind_int64(stmt, index, v.integer); break;
    case StoredValue::Kind::kReal: sqlite3_bind_double(stmt, index, v.real); break;
    case StoredValue::Kind::kText:
      sqlite3_bind_text(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    case StoredValue::Kind::kBlob:
      sqlite3_bind_blob(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
  }
}

StoredValue Column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return StoredValue::Integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return StoredValue::Real(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return StoredValue::Text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                           static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      return StoredValue::Blob(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    default: return StoredValue::Null();
  }
}

// A result value as the Variant its column's type hands out, read from where SQLite holds it.
Variant FetchValue(sqlite3_stmt* stmt, int i, const tsql::SqlType& type) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: return tsql::ToVariant(StoredValue::Integer(sqlite3_column_int64(stmt, i)), type);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return tsql::TextToVariant(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i))), type);
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      static const unsigned char kNone[1] = {0};
      return tsql::BlobToVariant(bytes ? bytes : kNone, bytes ? size : 0, type);
    }
    default: return tsql::ToVariant(Column(stmt, i), type);
  }
}

// "NOT NULL constraint failed: t.c" and "UNIQUE constraint failed: t.a, t.b" name the table and columns.
void SplitConstraintTarget(const std::string& message, std::string& table, std::string& column) {
  const size_t colon = message.find(": ");
  std::string rest = colon == std::string::npos ? std::string() : message.substr(colon + 2);
  const size_t comma = rest.find(',');
  if (comma != std::string::npos) rest = rest.substr(0, comma);
  const size_t dot = rest.find('.');
  table = dot == std::string::npos ? rest : rest.substr(0, dot);
  column = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
}

int CountStatements(const tsql::Statement& s) {
  int n = 1;
  if (s.kind == tsql::StatementKind::kBlock) {
    for (const auto& c : s.As<tsql::BlockStatement>().statements) n += CountStatements(*c);
  } else if (s.kind == tsql::StatementKind::kIf) {
    const auto& i = s.As<tsql::IfStatement>();
    n += CountStatements(*i.then_branch);
    if (i.else_branch) n += CountStatements(*i.else_branch);
  }
  return n;
}

}  // namespace

struct SqliteBatchRunner::Impl {
  explicit Impl(sqlite3* d) : db(d), runtime(d), catalog(d) {}
  ~Impl() {
    for (auto& [sql, entry] : prepared) sqlite3_finalize(entry.stmt);
  }

  struct Prepared {
    sqlite3_stmt* stmt;
    std::list<std::string>::iterator lru;
  };

  sqlite3* db;
  SqliteRuntime runtime;
  SqliteCatalog catalog;
  std::unordered_map<std::string, Prepared> prepared;
  std::list<std::string> lru;
  int transaction_depth = 0;
  bool began_transaction = false;

  // The batch being run.
  const tsql::Batch* batch = nullptr;
  const std::vector<BoundParameter>* params = nullptr;
  std::vector<tsql::SqlType> parameter_types;
  std::vector<StatementOutcome>* outcomes = nullptr;

  sqlite3_stmt* Prepare(const std::string& sql) {
    auto it = prepared.find(sql);
    if (it != prepared.end()) {
      lru.splice(lru.begin(), lru, it->second.lru);
      return it->second.stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      throw tsql::SqlError(message);
    }
    lru.push_front(sql);
    prepared.emplace(sql, Prepared{stmt, lru.begin()});
    while (prepared.size() > kPreparedCapacity) {
      auto last = prepared.find(lru.back());
      sqlite3_finalize(last->second.stmt);
      prepared.erase(last);
      lru.pop_back();
    }
    return stmt;
  }

  void BindSlots(sqlite3_stmt* stmt, const tsql::Translation& t) {
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
      const char* name = sqlite3_bind_parameter_name(stmt, i);
      if (!name || name[0] != '?') continue;
      const size_t slot = static_cast<size_t>(std::strtoul(name + 1, nullptr, 10)) - 1;
      if (slot >= t.slots.size()) continue;
      const tsql::Slot& s = t.slots[slot];
      if (s.kind == tsql::Slot::Kind::kLiteral) {
        Bind(stmt, i, tsql::LiteralValue(*batch->literals[static_cast<size_t>(s.index)]));
      } else {
        Bind(stmt, i, tsql::FromVariant((*params)[static_cast<size_t>(s.index)].value, s.type));
      }
    }
  }

  [[noreturn]] void RaiseStepError(int rc, bool update) {
    if (auto e = runtime.TakeError()) throw *e;
    const std::string message = sqlite3_errmsg(db);
    const int extended = sqlite3_extended_errcode(db);
    std::string table, column;
    SplitConstraintTarget(message, table, column);
    if (extended == SQLITE_CONSTRAINT_NOTNULL)
      throw tsql::SqlError("Cannot insert the value NULL into column '" + column + "', table '" + table +
                           "'; column does not allow nulls. " + (update ? "UPDATE" : "INSERT") + " fails.");
    if (extended == SQLITE_CONSTRAINT_PRIMARYKEY)
      throw tsql::SqlError("Violation of PRIMARY KEY constraint 'PK_" + table +
                           "'. Cannot insert duplicate key in object 'dbo." + table + "'.");
    if (extended == SQLITE_CONSTRAINT_UNIQUE)
      throw tsql::SqlError("Cannot insert duplicate key row in object 'dbo." + table + "' with unique index.");
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw tsql::SqlError("Lock request time out period exceeded.");
    throw tsql::SqlError(message);
  }

  // Runs one translated statement and returns its outcome; for a condition, `truth` receives its value.
  StatementOutcome Execute(const tsql::Translation& t, bool update, bool* truth) {
    StatementOutcome outcome;
    const bool guarded = t.statements.size() > 1;
    if (guarded) ExecPlain("SAVEPOINT tsql_statement");
    try {
      for (size_t n = 0; n < t.statements.size(); ++n) {
        sqlite3_stmt* stmt = Prepare(t.statements[n]);
        struct Reset {
          sqlite3_stmt* s;
          ~Reset() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
          }
        } reset{stmt};
        BindSlots(stmt, t);
        const bool result = static_cast<int>(n) == t.result_statement;
        ResultSet rs;
        if (result && t.outcome == tsql::Translation::Outcome::kRows) {
          for (const tsql::ResultColumn& c : t.columns) {
            const tsql::ColumnDescription d = tsql::Describe(c.type);
            rs.fields.push_back(FieldInfo{c.name, d.type, d.defined_size, d.precision, d.scale});
          }
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
          if (!result) continue;
          if (t.outcome == tsql::Translation::Outcome::kRows) {
            std::vector<Variant>& row = rs.rows.emplace_back();
            row.reserve(t.columns.size());
            for (size_t i = 0; i < t.columns.size(); ++i)
              row.push_back(FetchValue(stmt, static_cast<int>(i), t.columns[i].type));
          } else if (t.outcome == tsql::Translation::Outcome::kCondition && truth) {
            *truth = sqlite3_column_int(stmt, 0) != 0;
          }
        }
        if (rc != SQLITE_DONE) RaiseStepError(rc, update);
        if (result && t.outcome == tsql::Translation::Outcome::kRows) outcome.result = std::move(rs);
        if (result && t.outcome == tsql::Translation::Outcome::kCount) outcome.rows_affected = sqlite3_changes64(db);
      }
    } catch (...) {
      if (guarded) {
        ExecPlain("ROLLBACK TO tsql_statement");
        ExecPlain("RELEASE tsql_statement");
      }
      throw;
    }
    if (guarded) ExecPlain("RELEASE tsql_statement");
    return outcome;
  }

  void ExecPlain(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err ? err : "";
      sqlite3_free(err);
      throw tsql::SqlError(message);
    }
  }

  std::shared_ptr<const tsql::Translation> Translate(const tsql::Statement& s, int ordinal) {
    catalog.Refresh();
    runtime.BeginStatement(Now(false), Now(true));
    return tsql::TranslationCache::Global().Translate(s, ordinal, *batch, parameter_types, catalog);
  }

  void Transaction(const tsql::TransactionStatement& s) {
    switch (s.op) {
      case tsql::TransactionOp::kBegin:
        if (transaction_depth++ == 0 && sqlite3_get_autocommit(db)) {
          ExecPlain("BEGIN");
          began_transaction = true;
        }
        break;
      case tsql::TransactionOp::kCommit:
        if (transaction_depth == 0)
          throw tsql::SqlError("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (--transaction_depth == 0 && began_transaction) {
          began_transaction = false;
          ExecPlain("COMMIT");
        }
        break;
      case tsql::TransactionOp::kRollback:
        if (transaction_depth == 0)
          throw tsql::SqlError("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        transaction_depth = 0;
        if (began_transaction) {
          began_transaction = false;
          ExecPlain("ROLLBACK");
        }
        break;
      case tsql::TransactionOp::kSave: break;
    }
  }

  // Runs a statement of the batch; `ordinal` is its place in the batch's tree (pre-order).
  void Run(const tsql::Statement& s, int ordinal) {
    switch (s.kind) {
      case tsql::StatementKind::kBlock: {
        int next = ordinal + 1;
        for (const auto& child : s.As<tsql::BlockStatement>().statements) {
          Run(*child, next);
          next += CountStatements(*child);
        }
        return;
      }
      case tsql::StatementKind::kIf: {
        const auto& i = s.As<tsql::IfStatement>();
        bool truth = false;
        Execute(*Translate(s, ordinal), false, &truth);
        if (truth) {
          Run(*i.then_branch, ordinal + 1);
        } else if (i.else_branch) {
          Run(*i.else_branch, ordinal + 1 + CountStatements(*i.then_branch));
        }
        return;
      }
      case tsql::StatementKind::kTransaction: Transaction(s.As<tsql::TransactionStatement>()); return;
      case tsql::StatementKind::kSetOption:
      case tsql::StatementKind::kSetTransactionIsolation: return;
      case tsql::StatementKind::kDeclare:
      case tsql::StatementKind::kSetVariable:
        throw tsql::SqlError("Local variables are not supported by this server.");
      default: break;
    }
    auto t = Translate(s, ordinal);
    outcomes->push_back(Execute(*t, s.kind == tsql::StatementKind::kUpdate, nullptr));
  }
};

SqliteBatchRunner::SqliteBatchRunner(sqlite3* db) : impl_(std::make_unique<Impl>(db)) {}
SqliteBatchRunner::~SqliteBatchRunner() = default;

std::vector<StatementOutcome> SqliteBatchRunner::Execute(std::string_view text,
                                                         const std::vector<BoundParameter>& params) {
  const tsql::Batch batch = tsql::ParseBatch(text);
  if (static_cast<size_t>(batch.parameter_count) > params.size())
    throw tsql::SqlError("No value given for one or more required parameters.");
  std::vector<StatementOutcome> outcomes;
  Impl& impl = *impl_;
  impl.batch = &batch;
  impl.params = &params;
  impl.outcomes = &outcomes;
  impl.parameter_types.clear();
  for (const BoundParameter& p : params) impl.parameter_types.push_back(tsql::ParameterType(p.type, p.size, p.value));
  struct Clear {
    Impl& impl;
    ~Clear() {
      impl.batch = nullptr;
      impl.params = nullptr;
      impl.outcomes = nullptr;
    }
  } clear{impl};
  int ordinal = 0;
  for (const auto& s : batch.statements) {
    impl.Run(*s, ordinal);
    ordinal += CountStatements(*s);
  }
  return outcomes;
}

}  // namespace tallo::engine
