#include "intake/internal/notice_filter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/data_access_enums.h"
#include "platform/error.h"
#include "platform/recordset.h"
#include "tsql/catalog/catalog.h"
#include "tsql/fragment_check.h"
#include "tsql/types/sql_type.h"

namespace tallo::intake {

namespace {

// The aliases of the derivation statements and the tables they stand for.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"a", "t_BK_Detail"},
    {"b", "t_BK_Acnt"},
    {"c", "t_SubMessage"},
};

tsql::SqlType ColumnType(const FieldInfo& field) {
  if (field.type == adtype::kNumeric || field.type == adtype::kDecimal) {
    return tsql::SqlType::Decimal(field.precision, field.scale);
  }
  return tsql::ParameterType(field.type, field.defined_size, Variant());
}

// The table's columns as the database describes them in the result of a query that returns no row.
std::shared_ptr<const tsql::TableInfo> DescribeTable(Connection& connection, std::string_view table) {
  std::shared_ptr<Recordset> empty = connection.Execute("Select * From " + std::string(table) + " Where 1=0");
  auto info = std::make_shared<tsql::TableInfo>();
  info->name = std::string(table);
  for (const FieldInfo& field : empty->Contents().fields) {
    tsql::ColumnInfo column;
    column.name = field.name;
    column.type = ColumnType(field);
    info->columns.push_back(std::move(column));
  }
  return info;
}

}  // namespace

void CheckNoticeFilter(Connection& connection, std::string_view filter, std::string_view source) {
  std::vector<tsql::FragmentSource> sources;
  for (const auto& [alias, table] : kAliases) {
    sources.push_back({std::string(alias), DescribeTable(connection, table)});
  }
  try {
    tsql::CheckSearchCondition(filter, sources);
  } catch (const Error& refused) {
    throw Error(errors::kInvalidProcedureCall, std::string(source),
                "FilterSQL is not one search condition over a (t_BK_Detail), b (t_BK_Acnt) and c (t_SubMessage): " +
                    refused.description());
  }
}

}  // namespace tallo::intake
