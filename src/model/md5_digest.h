// HexDigest: the 32-character digest that payment fingerprints (t_BK_Payment.FHashCode) are made of.
// It is MD5 (RFC 1321) over the text's bytes with one departure in the final padding, which stored
// fingerprints were made with and must keep verifying under. With L the byte count and r = L mod 64:
//   - r from 0 to 55, or r from 57 to 63 with L below 64: RFC 1321 padding (0x80, zeros, length);
//   - r = 56: the 56 trailing bytes and the 8 length bytes form the last block, with no 0x80 byte;
//   - r from 57 to 63 with L of 64 or more: the last block is the first 56 of the r trailing bytes and
//     the 8 length bytes; the last r - 56 bytes do not enter the digest.
// The length is always 8·L as a 64-bit little-endian number. The result is the four chaining words in
// order, each least significant byte first, as upper-case hexadecimal digits.
//
// Characters to bytes: one byte per character, as the server's single-byte range of its code page
// gives it. Code points 0 to 127 are their ASCII byte. Every other code point raises run-time error 6
// (overflow), as a character outside one byte of the server's double-byte code page did; so does text
// that is not valid UTF-8. Refusing the few characters above 127 that such a code page held in one
// byte means this function never yields a digest that the server would not have produced.
//
// Thread-safety: keeps its working data on the stack for one call; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tallo::model {

// The digest of `text` (UTF-8). Raises error 6 for a character outside the single-byte range.
std::string HexDigest(std::string_view text);

}  // namespace tallo::model
