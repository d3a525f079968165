// Fragment check: the filter and sort texts that callers pass by contract (a search condition for a
// WHERE, an ORDER BY list) are parsed as exactly one condition or one list and bound against the
// statement they will be spliced into — its aliases and their tables, plus, for a sort, the statement's
// result column names. A fragment that names anything else (another table, an unknown column, a
// function the server does not have), reads the session's values (@@ROWCOUNT, @@IDENTITY and the like),
// or is not one condition or list, is refused with SQL Server's error number before the statement is
// built. Every built-in function the layer carries out is accepted.
//
// Stateless; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tsql/catalog/catalog.h"

namespace tallo::tsql {

// One alias the fragment may use, with the table (or derived table) it stands for.
struct FragmentSource {
  std::string alias;
  std::shared_ptr<const TableInfo> table;
};

// Raises the parser's or binder's error when `text` is not one search condition over `sources`.
void CheckSearchCondition(std::string_view text, const std::vector<FragmentSource>& sources);

// Raises when `text` is not one ORDER BY list over `sources` and the result columns `output_names`.
void CheckOrderByList(std::string_view text, const std::vector<FragmentSource>& sources,
                      const std::vector<std::string>& output_names);

// The sources for aliases of catalog tables: {"a", "t_BK_Payment"}, ...; raises "Invalid object name" for a
// table the catalog does not have.
std::vector<FragmentSource> FragmentSources(const Catalog& catalog,
                                            const std::vector<std::pair<std::string, std::string>>& aliases);

}  // namespace tallo::tsql
