#include "intake/internal/statement_text.h"

#include "platform/formatter.h"
#include "platform/whole_number.h"

namespace tallo::intake {

std::string SqlNumber(const Variant& value, std::string_view source) {
  return std::to_string(WholeNumber(value, std::string(source)));
}

std::string SqlNumber(int32_t value) { return std::to_string(value); }

std::string DayText(const Date& date) { return Formatter::FormatDate(Variant(date), "YYYYMMDD"); }

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace tallo::intake
