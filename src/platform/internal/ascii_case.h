// Case-insensitive matching of names (field names, parameter names, connect-string keys, provider names)
// as the data-access layer does it: ASCII letters only, every other byte compared as it is. Internal to
// src/platform/ and the engines. Pure functions; no shared state.
#pragma once

#include <string>
#include <string_view>

namespace tallo::internal {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

inline std::string LowerAsciiCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

}  // namespace tallo::internal
