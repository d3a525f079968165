#include "tsql/sql_error.h"

#include <string>

namespace tallo::tsql {

Error SqlError(std::string_view description) {
  return Error(kSqlErrorNumber, std::string(kSqlErrorSource), std::string(description));
}

Error SyntaxError(const Token& token) {
  std::string text(token.Value());
  if (token.kind == TokenKind::kWord && token.reserved) {
    return SqlError("Incorrect syntax near the keyword '" + text + "'.");
  }
  return SyntaxErrorNear(text);
}

Error SyntaxErrorNear(std::string_view text) {
  return SqlError("Incorrect syntax near '" + std::string(text) + "'.");
}

Error UnclosedQuotation(std::string_view rest) {
  return SqlError("Unclosed quotation mark after the character string '" + std::string(rest) + "'.");
}

Error MissingEndComment() { return SqlError("Missing end comment mark '*/'."); }

Error NestedTooDeeply() {
  return SqlError(
      "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
      "smaller queries.");
}

Error InvalidObjectName(std::string_view name) {
  return SqlError("Invalid object name '" + std::string(name) + "'.");
}

Error InvalidColumnName(std::string_view name) {
  return SqlError("Invalid column name '" + std::string(name) + "'.");
}

Error AmbiguousColumnName(std::string_view name) {
  return SqlError("Ambiguous column name '" + std::string(name) + "'.");
}

Error SubqueryReturnedMoreThanOneValue() {
  return SqlError(
      "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, "
      ">= or when the subquery is used as an expression.");
}

}  // namespace tallo::tsql
