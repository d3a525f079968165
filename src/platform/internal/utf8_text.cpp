#include "platform/internal/utf8_text.h"

namespace tallo::internal {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t CharByteLength(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t need;
  // Lower bound of the second byte where the lead alone does not rule out overlong forms and surrogates.
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (pos + need > text.size()) return 1;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (second < low || second > high) return 1;
  for (size_t i = 2; i < need; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  }
  return need;
}

size_t CountChars(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) {
    // Most texts are ASCII, whose bytes are characters by themselves.
    pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : CharByteLength(text, pos);
  }
  return count;
}

size_t ByteOffsetOfChar(std::string_view text, size_t index) {
  size_t pos = 0;
  for (size_t i = 0; i < index && pos < text.size(); ++i) pos += CharByteLength(text, pos);
  return pos;
}

}  // namespace tallo::internal
