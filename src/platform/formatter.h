// Formatter: the foundation library's global date formatting. A value is a Date, or anything the
// standard conversion turns into one (a date text, an OLE date number); Empty and Null give the empty
// text. Patterns are built from YYYY (four-digit year), MM (month), DD (day), hh (24-hour hour), mm
// (minute), ss (second) and fff (millisecond), each zero-padded; any other character is copied.
//
// Thread-safety: stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tallo {

class Formatter {
 public:
  static constexpr std::string_view kDatePattern = "YYYY-MM-DD";
  static constexpr std::string_view kDateTimePattern = "YYYY-MM-DD hh:mm:ss";

  // `value` rendered by `pattern`; the empty pattern means kDatePattern. Error 13 when the value is not a
  // date and cannot be converted to one.
  static std::string FormatDate(const Variant& value, std::string_view pattern = kDatePattern);
  // The same, with kDateTimePattern for the empty pattern.
  static std::string FormatDateTime(const Variant& value, std::string_view pattern = kDateTimePattern);
};

}  // namespace tallo
