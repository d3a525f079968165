#include "engine/sqlite/sqlite_batch_runner.h"

#include <sqlite3.h>

#include <cctype>
#include <string>

#include "platform/error.h"

namespace tallo::engine {

namespace {

constexpr int32_t kProviderError = static_cast<int32_t>(0x80040E14u);

[[noreturn]] void RaiseSqlite(sqlite3* db) {
  throw Error(kProviderError, "Microsoft OLE DB Provider for SQL Server", sqlite3_errmsg(db));
}

void BindParameter(sqlite3* db, sqlite3_stmt* stmt, int index, const BoundParameter& p) {
  const Variant& v = p.value;
  int rc = SQLITE_OK;
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: rc = sqlite3_bind_null(stmt, index); break;
    case VarType::I2: rc = sqlite3_bind_int(stmt, index, v.AsI2()); break;
    case VarType::I4: rc = sqlite3_bind_int(stmt, index, v.AsI4()); break;
    case VarType::I8: rc = sqlite3_bind_int64(stmt, index, v.AsI8()); break;
    case VarType::UI1: rc = sqlite3_bind_int(stmt, index, v.AsUI1()); break;
    case VarType::Bool: rc = sqlite3_bind_int(stmt, index, v.AsBool() ? 1 : 0); break;
    case VarType::R4: rc = sqlite3_bind_double(stmt, index, v.AsR4()); break;
    case VarType::R8: rc = sqlite3_bind_double(stmt, index, v.AsR8()); break;
    case VarType::Currency: rc = sqlite3_bind_int64(stmt, index, v.AsCurrency().scaled); break;
    case VarType::Date: {
      std::string text = v.AsDate().ToStorageText();
      rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case VarType::Decimal: {
      std::string text = v.AsDecimal().ToString();
      rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case VarType::String: {
      const std::string& text = v.AsString();
      rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case VarType::ByteArray: {
      const Bytes& b = v.AsBytes();
      rc = sqlite3_bind_blob(stmt, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      break;
    }
    default: RaiseRuntimeError(errors::kTypeMismatch);
  }
  if (rc != SQLITE_OK) RaiseSqlite(db);
}

Variant ReadColumn(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(stmt, i);
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant(v);
    }
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return Variant(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                 static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    case SQLITE_BLOB: {
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      return Variant(Bytes(p, p + sqlite3_column_bytes(stmt, i)));
    }
    default: return Variant::Null();
  }
}

int TypeCodeOf(const Variant& v) {
  switch (v.type()) {
    case VarType::I4: return adtype::kInteger;
    case VarType::I8: return adtype::kBigInt;
    case VarType::R8: return adtype::kDouble;
    case VarType::ByteArray: return adtype::kVarBinary;
    default: return adtype::kVarChar;
  }
}

// INSERT, UPDATE and DELETE report affected rows; DDL and settings report none.
bool CountsRows(const char* sql) {
  std::string_view text(sql ? sql : "");
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  std::string word;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
  return word == "insert" || word == "update" || word == "delete" || word == "replace";
}

}  // namespace

struct SqliteBatchRunner::Impl {
  sqlite3* db;
};

SqliteBatchRunner::SqliteBatchRunner(sqlite3* db) : impl_(std::make_unique<Impl>(Impl{db})) {}
SqliteBatchRunner::~SqliteBatchRunner() = default;

// Pass-through stage: every statement is prepared and stepped as SQLite text, values decoded by SQLite's
// own storage classes. The compiler replaces this.
std::vector<StatementOutcome> SqliteBatchRunner::Execute(std::string_view batch,
                                                         const std::vector<BoundParameter>& params) {
  sqlite3* db = impl_->db;
  std::vector<StatementOutcome> outcomes;
  size_t next_param = 0;
  const char* tail = batch.data();
  const char* end = batch.data() + batch.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &next) != SQLITE_OK) RaiseSqlite(db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    tail = next;
    if (!raw) continue;  // blanks or comments only
    int count = sqlite3_bind_parameter_count(raw);
    for (int i = 1; i <= count; ++i) {
      if (next_param >= params.size()) {
        throw Error(kProviderError, "Microsoft OLE DB Provider for SQL Server",
                    "No value given for one or more required parameters.");
      }
      BindParameter(db, raw, i, params[next_param++]);
    }
    StatementOutcome outcome;
    int columns = sqlite3_column_count(raw);
    ResultSet rs;
    if (columns > 0) {
      for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(raw, i);
        rs.fields.push_back(FieldInfo{name ? name : "", adtype::kVarChar, 0, 0, 0});
      }
    }
    bool typed = false;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      std::vector<Variant> row;
      row.reserve(columns);
      for (int i = 0; i < columns; ++i) {
        row.push_back(ReadColumn(raw, i));
        if (!typed && !row.back().IsNull()) rs.fields[i].type = TypeCodeOf(row.back());
      }
      typed = true;
      rs.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) RaiseSqlite(db);
    if (columns > 0) {
      outcome.result = std::move(rs);
    } else if (CountsRows(sqlite3_sql(raw))) {
      outcome.rows_affected = sqlite3_changes64(db);
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace tallo::engine
