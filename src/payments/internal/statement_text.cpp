#include "payments/internal/statement_text.h"

#include "platform/whole_number.h"

namespace tallo::payments::internal {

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
