// AstPrinter: a compact, canonical S-expression form of a syntax tree, for tests and diagnostics:
// `(= a.FInterID 5)`, `(select (items (as FBankType s.FID) a.*) (from (left-join ...)))`. Two trees print
// the same exactly when they have the same shape and values (alias forms and parentheses aside).
// Stateless functions.
#pragma once

#include <string>

#include "tsql/parser/ast.h"

namespace tallo::tsql {

std::string ToSExpr(const Expr& expr);
std::string ToSExpr(const Query& query);
std::string ToSExpr(const TableRef& ref);
std::string ToSExpr(const Statement& statement);
std::string ToSExpr(const TypeName& type);
// The statements of a batch, one per line.
std::string ToSExpr(const Batch& batch);

}  // namespace tallo::tsql
