// TokenStore: the bearer tokens the network host accepts, as read from its tokens file
// {"tokens":[{"sha256":"<hex digest of the token>","user":101,"methods":["Tallo_Bank.Info.*", ...]}]}.
// The file and the store hold only SHA-256 digests, never a token: a presented token is hashed and its
// digest compared with every entry in constant time, so neither the file nor the time an answer takes
// gives a token away. Each entry names the user id the host puts into its callers' descriptors and the
// methods they may call: a qualified name, or a pattern ending in ".*" that covers every method under
// it ("Tallo_Bank.Info.*" a class, "Tallo_Bank.*" all); names compare without regard to letter case.
//
// Also the making of new tokens (`tallo-bank token`): 32 random bytes, shown once, and the entry line
// with their digest that goes into the tokens file.
//
// Thread-safety: a loaded store is immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallo::host {

struct TokenGrant {
  int32_t user_id = 0;
  std::vector<std::string> methods;  // names and ".*" patterns

  // True when `qualified_method` is one of `methods` or under one of its patterns.
  bool Allows(std::string_view qualified_method) const;
};

class TokenStore {
 public:
  TokenStore() = default;

  // Reads the entries of a tokens file's JSON. Error 5 naming the entry (by position, never by its
  // digest) for a missing or malformed field: a digest that is not 64 hexadecimal digits, a user id that
  // is not a 32-bit integer, an empty method list, a pattern with "*" anywhere but a final ".*", or the
  // same digest twice.
  static TokenStore FromJson(const nlohmann::json& document);
  // FromJson of the file at `path`; error 5 when it cannot be read or is not JSON.
  static TokenStore Load(const std::string& path);

  // The grant of `token`, or nullptr when no entry holds its digest. Every entry is compared, whatever
  // matched before it.
  const TokenGrant* Authenticate(std::string_view token) const;

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    unsigned char digest[32];
    TokenGrant grant;
  };
  std::vector<Entry> entries_;
};

// The SHA-256 digest of `text` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view text);

struct NewToken {
  std::string token;   // 64 hexadecimal digits of 32 random bytes
  std::string digest;  // Sha256Hex(token)
};
// Error 5 when the system's random source fails.
NewToken GenerateToken();

// The tokens file entry of a grant for `digest`.
nlohmann::ordered_json TokenEntry(const std::string& digest, const TokenGrant& grant);

// Adds `entry` to the tokens file at `path` (created when missing) by writing a new file beside it and
// renaming it over the old one, so that a host reading the file never sees half of it. Error 5 when the
// file is not a tokens file or cannot be written.
void AddTokenEntry(const std::string& path, const nlohmann::ordered_json& entry);

}  // namespace tallo::host
