#include "intake/internal/statement_text.h"

#include <cmath>
#include <limits>

#include "platform/error.h"
#include "platform/formatter.h"

namespace tallo::intake {

int32_t WholeNumber(const Variant& value, std::string_view source) {
  if (value.IsMissing()) RaiseRuntimeError(errors::kTypeMismatch, std::string(source));
  switch (value.type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::UI1:
    case VarType::I8:
    case VarType::Bool:
      try {
        return ToI4(value);
      } catch (const Error& e) {
        RaiseRuntimeError(e.number(), std::string(source));
      }
    default:
      break;
  }
  if (value.type() == VarType::String && IsBlank(value.AsString())) {
    RaiseRuntimeError(errors::kTypeMismatch, std::string(source));
  }
  double number = 0;
  try {
    number = ToR8(value);
  } catch (const Error& e) {
    RaiseRuntimeError(e.number(), std::string(source));
  }
  // A fraction would be rounded away by the conversion; the caller meant an id or a count, so refuse.
  if (!std::isfinite(number) || std::trunc(number) != number) {
    RaiseRuntimeError(errors::kTypeMismatch, std::string(source));
  }
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
    RaiseRuntimeError(errors::kOverflow, std::string(source));
  }
  return static_cast<int32_t>(number);
}

std::string SqlNumber(const Variant& value, std::string_view source) {
  return std::to_string(WholeNumber(value, source));
}

std::string SqlNumber(int32_t value) { return std::to_string(value); }

std::string DayText(const Date& date) { return Formatter::FormatDate(Variant(date), "YYYYMMDD"); }

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace tallo::intake
