// The fingerprint digest: RFC 1321 results where its padding is standard, the shortened last block
// where it is not, the output form, and the refusal of characters outside the single-byte range.
#include "model/md5_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "reference_md5.h"

namespace tallo::model {
namespace {

using testing::CompressedBlocksHex;
using testing::RfcMd5Hex;

// Printable ASCII that varies from position to position, so that a byte dropped or moved shows.
std::string Text(size_t length, char salt = 0) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += static_cast<char>(33 + (i * 7 + static_cast<size_t>(salt)) % 94);
  return s;
}

// The blocks the digest is expected to compress, built by hand from the padding rule: the message's
// whole blocks, then either RFC 1321 padding or, past 56 remaining bytes after a whole block (or exactly
// 56 remaining), the first 56 remaining bytes followed at once by the length.
std::vector<uint8_t> ExpectedBlocks(const std::string& text) {
  const size_t length = text.size();
  const size_t rest = length % 64;
  std::vector<uint8_t> blocks(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length - rest));
  std::vector<uint8_t> tail(text.end() - static_cast<std::ptrdiff_t>(rest), text.end());
  if (rest == 56 || (rest > 56 && length >= 64)) {
    tail.resize(56);
  } else {
    tail.push_back(0x80);
    while (tail.size() % 64 != 56) tail.push_back(0);
  }
  const uint64_t bits = uint64_t{length} * 8;
  for (int i = 0; i < 8; ++i) tail.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  blocks.insert(blocks.end(), tail.begin(), tail.end());
  return blocks;
}

TEST(HexDigest, GivesRfc1321TestSuiteResults) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexDigest(c.text), c.expected) << '"' << c.text << '"';
}

TEST(HexDigest, PadsAsRfc1321OnlyOutsideTheShortenedLastBlock) {
  struct Case {
    size_t length;
    bool rfc_padding;
  };
  const Case cases[] = {
      {0, true},    {1, true},    {55, true},   {56, false},  {57, true},  {60, true},
      {63, true},   {64, true},   {119, true},  {120, false}, {121, false}, {127, false},
      {128, true},  {183, true},  {184, false}, {191, false}, {192, true},
  };
  for (const Case& c : cases) {
    const std::string text = Text(c.length);
    if (c.rfc_padding) {
      EXPECT_EQ(HexDigest(text), RfcMd5Hex(text)) << "length " << c.length;
    } else {
      EXPECT_NE(HexDigest(text), RfcMd5Hex(text)) << "length " << c.length;
    }
  }
}

TEST(HexDigest, CompressesExactlyTheBlocksOfThePaddingRule) {
  for (size_t length = 0; length <= 260; ++length) {
    const std::string text = Text(length, static_cast<char>(length));
    const std::string digest = HexDigest(text);
    EXPECT_EQ(digest, CompressedBlocksHex(ExpectedBlocks(text))) << "length " << length;
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digest;
  }
}

TEST(HexDigest, IgnoresTrailingBytesPastTheShortenedBlockOnly) {
  struct Case {
    size_t length;
    size_t first_changed;  // 0-based position from which the second text differs
    bool same_digest;
  };
  const Case cases[] = {
      {121, 120, true},   // the 121st character never enters
      {127, 120, true},   // nor do the last seven of 127
      {127, 119, false},  // the 56th byte of the last block does
      {120, 119, false},  // with 56 remaining bytes every byte enters
      {63, 62, false},    // below one whole block nothing is dropped
      {185, 184, true},
  };
  for (const Case& c : cases) {
    const std::string a = Text(c.length);
    std::string b = a;
    for (size_t i = c.first_changed; i < b.size(); ++i) b[i] = b[i] == 'Z' ? 'Y' : 'Z';
    ASSERT_NE(a, b);
    EXPECT_EQ(HexDigest(a) == HexDigest(b), c.same_digest)
        << "length " << c.length << ", changed from " << c.first_changed;
  }
}

TEST(HexDigest, DigestsControlCharactersAsTheirBytes) {
  const std::string text("a\0b\x7f\t", 5);
  EXPECT_EQ(HexDigest(text), RfcMd5Hex(text));
}

TEST(HexDigest, RaisesOverflowForCharactersOutsideOneByte) {
  const char* const cases[] = {
      "\xc3\xa9",              // é, U+00E9: valid UTF-8 but not ASCII
      "abc\xe4\xbb\x98",       // a Chinese character after ASCII
      "\xe4\xbb\x98\xe6\xac\xbe",
      "\xf0\x9f\x98\x80",      // outside the Basic Multilingual Plane
      "ab\xff",                // not UTF-8 at all
      "\xc0\x80",              // over-long form of U+0000
      "\xe4\xbb",              // sequence cut short
      "\x80",                  // continuation byte alone
  };
  for (const char* text : cases) {
    try {
      HexDigest(text);
      ADD_FAILURE() << "no error for " << ::testing::PrintToString(std::string(text));
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kOverflow);
      EXPECT_EQ(e.description(), "Overflow");
    }
  }
}

}  // namespace
}  // namespace tallo::model
