#include "host/token_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace tallo::host {
namespace {

using json = nlohmann::json;

TEST(TokenGrantTest, CoversNamesAndWholeClassesWithoutRegardToCase) {
  const TokenGrant grant{101, {"Tallo_Bank.Info.*", "Tallo_Bank.Update.Check"}};
  struct Case {
    const char* method;
    bool allowed;
  };
  const Case cases[] = {
      {"Tallo_Bank.Info.GetPaymentList", true},
      {"tallo_bank.INFO.getpaymentlist", true},
      {"Tallo_Bank.Update.Check", true},
      {"TALLO_BANK.update.check", true},
      {"Tallo_Bank.Update.CheckAll", false},  // a name is not a prefix
      {"Tallo_Bank.Update.BatchCheck", false},
      {"Tallo_Bank.Info.", false},            // the pattern needs a method after the dot
      {"Tallo_Bank.Info", false},
      {"Tallo_Bank.InfoX.GetCurrentDate", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(grant.Allows(c.method), c.allowed) << c.method;
  EXPECT_TRUE((TokenGrant{1, {"Tallo_Bank.*"}}).Allows("Tallo_Bank.Update.Create"));
}

TEST(TokenStoreTest, AuthenticatesByDigestOnly) {
  const NewToken first = GenerateToken(), second = GenerateToken();
  EXPECT_EQ(first.token.size(), 64u);
  EXPECT_NE(first.token, second.token);
  EXPECT_EQ(first.digest, Sha256Hex(first.token));
  // The digest of "abc" as published for SHA-256.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  std::string upper = second.digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const json document = {{"tokens",
                          {{{"sha256", first.digest}, {"user", 101}, {"methods", {"Tallo_Bank.Info.*"}}},
                           {{"sha256", upper}, {"user", 7}, {"methods", {"Tallo_Bank.*"}}}}}};
  const TokenStore store = TokenStore::FromJson(document);
  ASSERT_EQ(store.size(), 2u);
  const TokenGrant* grant = store.Authenticate(first.token);
  ASSERT_NE(grant, nullptr);
  EXPECT_EQ(grant->user_id, 101);
  ASSERT_NE(store.Authenticate(second.token), nullptr);
  EXPECT_EQ(store.Authenticate(second.token)->user_id, 7);
  EXPECT_EQ(store.Authenticate(first.digest), nullptr);  // the digest is not the token
  EXPECT_EQ(store.Authenticate(first.token + " "), nullptr);
  EXPECT_EQ(store.Authenticate(""), nullptr);
}

TEST(TokenStoreTest, RefusesMalformedEntriesWithoutShowingThem) {
  const std::string digest(64, 'a');
  struct Case {
    json document;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {json::array(), "array \"tokens\""},
      {{{"tokens", {{{"user", 1}, {"methods", {"Tallo_Bank.*"}}}}}}, "entry 1: \"sha256\""},
      {{{"tokens", {{{"sha256", "secret-token-in-the-clear"}, {"user", 1}, {"methods", {"Tallo_Bank.*"}}}}}},
       "entry 1: \"sha256\""},
      {{{"tokens", {{{"sha256", std::string(63, 'a') + "g"}, {"user", 1}, {"methods", {"Tallo_Bank.*"}}}}}},
       "entry 1: \"sha256\""},
      {{{"tokens", {{{"sha256", digest}, {"user", "1"}, {"methods", {"Tallo_Bank.*"}}}}}}, "\"user\""},
      {{{"tokens", {{{"sha256", digest}, {"user", 4294967296}, {"methods", {"Tallo_Bank.*"}}}}}}, "\"user\""},
      {{{"tokens", {{{"sha256", digest}, {"user", 1}, {"methods", json::array()}}}}}, "\"methods\""},
      {{{"tokens", {{{"sha256", digest}, {"user", 1}, {"methods", {"Tallo_Bank.*.Check"}}}}}}, "ending in \".*\""},
      {{{"tokens", {{{"sha256", digest}, {"user", 1}, {"methods", {"*"}}}}}}, "ending in \".*\""},
      {{{"tokens",
         {{{"sha256", digest}, {"user", 1}, {"methods", {"Tallo_Bank.*"}}},
          {{"sha256", digest}, {"user", 2}, {"methods", {"Tallo_Bank.*"}}}}}},
       "entry 2: holds the digest of an earlier entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document.dump());
    try {
      TokenStore::FromJson(c.document);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kInvalidProcedureCall);
      EXPECT_NE(e.description().find(c.refusal), std::string::npos) << e.description();
      EXPECT_EQ(e.description().find("secret-token"), std::string::npos) << e.description();
    }
  }
}

TEST(TokenStoreTest, AddTokenEntryKeepsTheFileReadable) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tallo_tokens_" + std::to_string(getpid()) + ".json");
  std::filesystem::remove(path);
  const NewToken a = GenerateToken(), b = GenerateToken();
  AddTokenEntry(path.string(), TokenEntry(a.digest, TokenGrant{1, {"Tallo_Bank.*"}}));
  AddTokenEntry(path.string(), TokenEntry(b.digest, TokenGrant{2, {"Tallo_Bank.Info.*"}}));
  const TokenStore store = TokenStore::Load(path.string());
  ASSERT_NE(store.Authenticate(b.token), nullptr);
  EXPECT_EQ(store.Authenticate(b.token)->user_id, 2);

  // Neither the file nor a refused addition holds a token in the clear, and a refusal changes nothing.
  EXPECT_THROW(AddTokenEntry(path.string(), TokenEntry(a.digest, TokenGrant{3, {"Tallo_Bank.*"}})), Error);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(a.token), std::string::npos);
  EXPECT_EQ(text.find(b.token), std::string::npos);
  EXPECT_EQ(TokenStore::Load(path.string()).size(), 2u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tallo::host
