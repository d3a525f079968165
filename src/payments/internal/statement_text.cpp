#include "payments/internal/statement_text.h"

#include <limits>

#include "platform/decimal.h"
#include "platform/error.h"

namespace tallo::payments::internal {

int32_t WholeNumber(const Variant& value) {
  if (value.IsMissing()) RaiseRuntimeError(errors::kTypeMismatch);
  switch (value.type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::UI1:
    case VarType::I8:
      return ToI4(value);
    default:
      break;
  }
  // Texts and fractional kinds go through the exact decimal form, so that the test for a fraction is
  // exact and "12.0" is as good as "12".
  const Decimal exact = ToDecimal(value);
  const int64_t whole = exact.ToInt64();
  if (!(Decimal::FromInt(whole) == exact)) RaiseRuntimeError(errors::kTypeMismatch);
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) {
    RaiseRuntimeError(errors::kOverflow);
  }
  return static_cast<int32_t>(whole);
}

std::string IdList(const Vector& items, const std::function<Variant(const Variant& item)>& read) {
  std::string list;
  for (const Variant& item : items.Items()) {
    if (!list.empty()) list += ',';
    list += std::to_string(WholeNumber(read(item)));
  }
  return list;
}

std::string QuoteForLog(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    if (c != '\0') quoted += c;
  }
  return quoted;
}

}  // namespace tallo::payments::internal
