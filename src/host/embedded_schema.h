// The schema scripts (schema/*.sql) compiled into the tool: the tables, the seed rows and the demo data.
// Immutable after start-up; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace tallo::host {

struct SchemaScript {
  std::string_view name;  // file name, e.g. "bank.sql"
  std::string_view text;  // T-SQL batches separated by lines holding only GO
};

// Every script, in file-name order.
const std::vector<SchemaScript>& EmbeddedSchemaScripts();

}  // namespace tallo::host
