// Independent MD5 references for the digest tests, both from OpenSSL: the RFC 1321 digest of a byte
// string, and the chaining value after compressing hand-built 64-byte blocks from the RFC 1321 initial
// values (so a test can state the exact last block it expects). Written as upper-case hexadecimal, the
// chaining words in order, least significant byte first.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Transform is the only way to compress a block of our own
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallo::model::testing {

inline std::string UpperHex(const unsigned char* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

inline std::string RfcMd5Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_md5(), nullptr);
  return UpperHex(md, size);
}

// `blocks` must hold a whole number of 64-byte blocks.
inline std::string CompressedBlocksHex(const std::vector<uint8_t>& blocks) {
  MD5_CTX ctx;
  MD5_Init(&ctx);
  for (size_t offset = 0; offset + 64 <= blocks.size(); offset += 64) MD5_Transform(&ctx, blocks.data() + offset);
  unsigned char out[16];
  const MD5_LONG words[4] = {ctx.A, ctx.B, ctx.C, ctx.D};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<unsigned char>(words[w] >> (8 * i));
  }
  return UpperHex(out, 16);
}

}  // namespace tallo::model::testing
