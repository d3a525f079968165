#include "queries/internal/statement_text.h"

#include "platform/error.h"
#include "platform/formatter.h"

namespace tallo::queries::internal {

const Dictionary& RequiredFilter(const std::shared_ptr<Dictionary>& filter) {
  if (!filter) RaiseRuntimeError(errors::kObjectNotSet);
  return *filter;
}

std::shared_ptr<Vector> RequiredVector(const Variant& value) {
  if (!value.IsObject()) RaiseRuntimeError(errors::kTypeMismatch);
  if (value.IsNothing()) RaiseRuntimeError(errors::kObjectNotSet);
  std::shared_ptr<Vector> vector = value.As<Vector>();
  if (!vector) RaiseRuntimeError(errors::kTypeMismatch);
  return vector;
}

std::string AccountList(const Vector& accounts) {
  std::string list = StringLiteral(ToText(accounts.Item(1)));
  for (int32_t i = 2; i <= accounts.Count(); ++i) {
    list.push_back(',');
    list += StringLiteral(ToText(accounts.Item(i)));
  }
  return list;
}

std::string AccountListCondition(std::string_view column, const Vector& accounts) {
  return std::string(column) + " In (" + AccountList(accounts) + ")";
}

std::string DayLiteral(const Date& date) { return StringLiteral(Formatter::FormatDate(Variant(date), "YYYY-MM-DD")); }

}  // namespace tallo::queries::internal
