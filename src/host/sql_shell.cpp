#include "host/sql_shell.h"

#include <nlohmann/json.hpp>

#include "host/wire_error.h"
#include "platform/error.h"
#include "platform/go_batches.h"
#include "platform/wire_encoding.h"

namespace tallo::host {

namespace {

using json = nlohmann::ordered_json;

json ResultLine(int batch, const StatementOutcome& outcome) {
  json line{{"batch", batch}};
  if (outcome.result) {
    json fields = json::array();
    for (const FieldInfo& f : outcome.result->fields) fields.push_back(json{{"name", f.name}, {"type", f.type}});
    json rows = json::array();
    for (const auto& row : outcome.result->rows) {
      json r = json::array();
      for (const Variant& v : row) r.push_back(ToWire(v));
      rows.push_back(std::move(r));
    }
    line["fields"] = std::move(fields);
    line["rows"] = std::move(rows);
  } else {
    line["rowsAffected"] = outcome.rows_affected;
  }
  return line;
}

}  // namespace

int RunSqlScript(EngineSession& session, std::string_view script, std::ostream& out) {
  int failures = 0;
  int number = 0;
  for (const ScriptBatch& batch : SplitGoBatches(script)) {
    ++number;
    try {
      for (const StatementOutcome& outcome : session.Execute(batch.text, {})) {
        // Statements that neither return rows nor count them (DDL, SET) have no result line.
        if (outcome.result || outcome.rows_affected >= 0) out << ResultLine(number, outcome).dump() << '\n';
      }
    } catch (const Error& e) {
      ++failures;
      json error{{"number", e.number()}, {"source", e.source()}, {"description", e.description()}};
      AddDatabaseDetail(error, e);
      out << json{{"batch", number}, {"error", std::move(error)}}.dump() << '\n';
    }
  }
  out.flush();
  return failures;
}

}  // namespace tallo::host
