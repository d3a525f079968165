// FragmentGuard: the one check that every business method (the queries, the derivation of notices from
// statement lines) puts a caller's filter or sort text through before splicing it. The text must be
// exactly one search condition (or one ORDER BY list) that names only the statement's own aliases, their
// columns and the statement's result columns, and calls only the built-ins the layer carries out;
// anything else (a second statement, a comment, a subquery, another table, an unknown column, a
// function of the database's own, the session's values) is refused before any statement of the method
// runs.
//
// The aliases' columns are read from the database the statement will run on, by an empty query over
// each source ("Select * From <source> Where 1=0"), and typed from that description
// (tsql::TypeOfDescription), so the check sees the very tables the statement will, whatever engine is
// behind the connection. Sources are read only when a text has to be checked, each once per guard.
//
// A refusal carries the number and help of the underlying parser or binder error — the data-access
// layer's number for a failed command, which is what the database raises for a filter it cannot run —
// the method's source text, and a description that names the filter key and then gives the database's
// message.
//
// Ownership: borrows the call's connection for the life of the guard. Thread-safety: one call, one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/connection.h"
#include "platform/error.h"
#include "tsql/catalog/catalog.h"
#include "tsql/fragment_check.h"

namespace tallo {

class FragmentGuard {
 public:
  FragmentGuard(Connection& connection, std::string_view method_source)
      : connection_(connection), method_source_(method_source) {}

  // `alias` stands for `source`: a table name, or a parenthesised query for a derived table.
  void AddSource(std::string alias, std::string source);

  // Raises unless `text` is one search condition over the sources. `key` names the text in the error.
  void CheckCondition(std::string_view key, std::string_view text);
  // Raises unless `text` is one ORDER BY list over the sources and `output_names`.
  void CheckOrderBy(std::string_view key, std::string_view text, const std::vector<std::string>& output_names);

  // The columns of the source behind `alias`, in order (read on first use).
  std::vector<std::string> ColumnNames(std::string_view alias);

 private:
  struct Source {
    std::string alias;
    std::string text;
    std::shared_ptr<const tsql::TableInfo> table;  // filled on first use
  };

  Source& Find(std::string_view alias);
  std::shared_ptr<const tsql::TableInfo> Probe(Source& source);
  std::vector<tsql::FragmentSource> Sources();
  [[noreturn]] void Refuse(std::string_view key, std::string_view what, const Error& cause) const;

  Connection& connection_;
  std::string method_source_;
  std::vector<Source> sources_;
};

}  // namespace tallo
