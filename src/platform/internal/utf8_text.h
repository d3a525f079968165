// Character counting on UTF-8 text for the foundation library: a character is one Unicode code point.
// Text that is not well-formed UTF-8 is still counted, one character per byte that does not begin a
// well-formed sequence, so that no byte is ever dropped from a count or a cut. Internal to src/platform/.
// Pure functions; no shared state.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallo::internal {

// Bytes taken by the character that starts at `pos` (1 to 4); `pos` must be inside `text`.
size_t CharByteLength(std::string_view text, size_t pos);

// Number of characters in `text`.
size_t CountChars(std::string_view text);

// Byte offset of the start of character `index` (0-based); text.size() when `index` is at or past the
// end.
size_t ByteOffsetOfChar(std::string_view text, size_t index);

}  // namespace tallo::internal
