// Utility: the foundation library's global text helpers. Text is UTF-8 and a character is a Unicode code
// point; lengths count characters, which is how the database's text columns are sized here.
//
// Thread-safety: stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace tallo {

class Utility {
 public:
  // `text_template` with each %n (n = 1, 2, ... without an upper limit) replaced by the text form of
  // args[n-1]. The longest run of digits after "%" that names an argument is taken, so with ten
  // arguments "%10" is the tenth and with two it is the first followed by "0". A "%" that names no
  // argument stays as it is. Empty and Null arguments read as the empty text. Replacements are not
  // scanned again.
  static std::string FormatText(std::string_view text_template, const std::vector<Variant>& args);

  // `text` cut to at most `max_length` characters, never inside a character. Error 5 for a negative
  // length.
  static std::string TruncateText(std::string_view text, int32_t max_length);

  // The length of `text` as a text column counts it: its number of characters; 0 for the empty text.
  static int32_t StorageLength(std::string_view text);

  // `value`, or `default_value` when `value` is Null.
  static Variant ValueOrDefault(const Variant& value, const Variant& default_value);
};

}  // namespace tallo
