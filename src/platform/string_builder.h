// StringBuilder: accumulates UTF-8 text piece by piece. Lengths and positions count characters (Unicode
// code points), as the rest of the foundation library does.
//
// Thread-safety: none; one user at a time (even Length, which caches its count).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallo {

class StringBuilder {
 public:
  void Append(std::string_view text);
  const std::string& ToString() const { return text_; }
  // Number of characters held.
  int32_t Length() const;
  // Deletes `count` characters starting at character `start` (1-based); a count that runs past the end
  // stops there, so Remove(1, Length()) empties the builder. Error 5 when `start` is outside
  // 1..Length()+1 or `count` is negative.
  void Remove(int32_t start, int32_t count);

 private:
  std::string text_;
  mutable std::optional<int32_t> length_;  // cached character count; reset by every change
};

}  // namespace tallo
