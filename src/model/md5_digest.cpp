#include "model/md5_digest.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/error.h"

namespace tallo::model {
namespace {

constexpr std::array<uint32_t, 4> kInitialChaining = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// The sine-derived additive constants, one per step.
constexpr std::array<uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts: four per round, repeated over the round's sixteen steps.
constexpr std::array<uint32_t, 16> kShift = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

constexpr uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void Compress(std::array<uint32_t, 4>& chaining, const uint8_t* block) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = block + 4 * i;
    words[i] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  uint32_t a = chaining[0], b = chaining[1], c = chaining[2], d = chaining[3];
  for (uint32_t step = 0; step < 64; ++step) {
    const uint32_t round = step / 16;
    uint32_t f;
    uint32_t word;
    switch (round) {
      case 0: f = (b & c) | (~b & d); word = step; break;
      case 1: f = (d & b) | (~d & c); word = (5 * step + 1) % 16; break;
      case 2: f = b ^ c ^ d; word = (3 * step + 5) % 16; break;
      default: f = c ^ (b | ~d); word = (7 * step) % 16; break;
    }
    const uint32_t sum = a + f + kSine[step] + words[word];
    a = d;
    d = c;
    c = b;
    b += RotateLeft(sum, kShift[round * 4 + step % 4]);
  }
  chaining[0] += a;
  chaining[1] += b;
  chaining[2] += c;
  chaining[3] += d;
}

// Code points 0 to 127 are exactly the UTF-8 bytes below 0x80, and every byte from 0x80 up belongs to a
// longer code point or to invalid text; both raise 6, so one test per byte decides.
void RequireSingleByteText(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) RaiseRuntimeError(errors::kOverflow);
  }
}

}  // namespace

std::string HexDigest(std::string_view text) {
  RequireSingleByteText(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint64_t length = text.size();

  std::array<uint32_t, 4> chaining = kInitialChaining;
  const uint64_t whole = length / 64 * 64;
  for (uint64_t offset = 0; offset < whole; offset += 64) Compress(chaining, bytes + offset);

  const size_t rest = static_cast<size_t>(length - whole);
  // The RFC 1321 padding holds except where 56 or more bytes remain after at least one whole block
  // (or exactly 56 remain at all): then the length takes the place of the bytes from the 57th on.
  const bool standard = rest < 56 || (rest > 56 && length < 64);
  uint8_t tail[128] = {};
  size_t tail_size = 64;
  if (standard) {
    if (rest > 0) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    if (rest >= 56) tail_size = 128;
  } else {
    std::memcpy(tail, bytes + whole, 56);
  }
  const uint64_t bits = length * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t offset = 0; offset < tail_size; offset += 64) Compress(chaining, tail + offset);

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (const uint32_t word : chaining) {
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(word >> (8 * i));
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace tallo::model
