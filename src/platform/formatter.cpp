#include "platform/formatter.h"

#include <cstdio>

namespace tallo {

namespace {

void AppendPadded(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  out += buf;
}

std::string Render(const Variant& value, std::string_view pattern) {
  if (value.IsEmpty() || value.IsNull()) return {};
  const DateParts p = ToDate(value).Parts();
  struct Token {
    std::string_view text;
    int DateParts::*field;
    int width;
  };
  // Longer tokens first, so that "fff" is not read as something shorter.
  static constexpr Token kTokens[] = {
      {"YYYY", &DateParts::year, 4},   {"fff", &DateParts::millisecond, 3}, {"MM", &DateParts::month, 2},
      {"DD", &DateParts::day, 2},      {"hh", &DateParts::hour, 2},         {"mm", &DateParts::minute, 2},
      {"ss", &DateParts::second, 2},
  };
  std::string out;
  size_t pos = 0;
  while (pos < pattern.size()) {
    bool matched = false;
    for (const Token& token : kTokens) {
      if (pattern.substr(pos, token.text.size()) == token.text) {
        AppendPadded(out, p.*token.field, token.width);
        pos += token.text.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(pattern[pos++]);
  }
  return out;
}

}  // namespace

std::string Formatter::FormatDate(const Variant& value, std::string_view pattern) {
  return Render(value, pattern.empty() ? kDatePattern : pattern);
}

std::string Formatter::FormatDateTime(const Variant& value, std::string_view pattern) {
  return Render(value, pattern.empty() ? kDateTimePattern : pattern);
}

}  // namespace tallo
