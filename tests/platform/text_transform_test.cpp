#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/error.h"
#include "platform/fingerprint_key.h"
#include "platform/text_transform.h"

namespace tallo {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder of key files and leaves the process with no key configured.
class TextTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallo_key_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::unsetenv(FingerprintKey::kEnvironmentVariable);
    FingerprintKey::SetKeyFile("");
  }
  void TearDown() override {
    FingerprintKey::SetKeyFile("");
    ::unsetenv(FingerprintKey::kEnvironmentVariable);
    fs::remove_all(dir_);
  }

  std::string WriteKey(const std::string& name, const std::string& content, mode_t mode = 0600) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Number, source and description of what Apply raises; number 0 when it succeeds.
  Error ApplyError(const std::string& text = "x") {
    try {
      TextTransform().Apply(text);
    } catch (const Error& e) {
      return e;
    }
    return Error(0, "", "");
  }

  std::string dir_;
};

TEST_F(TextTransformTest, MatchesPublishedHmacSha256Vectors) {
  struct Case {
    std::string key_file_content;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      // RFC 4231 test cases 1, 3 and 4 (the key lengths a key file can hold).
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n", std::string(50, '\xdd'),
       "773EA91E36800E46854DB8EBD09181A72959098B3EF8C122D9635514CED565FE"},
      {"0102030405060708090a0b0c0d0e0f10111213141516171819\r\n", std::string(50, '\xcd'),
       "82558A389A443C0EA4CC819899F2083A85F0FAA3E578F8077A2E3FF46729665B"},
      // A 32-byte key as the tool makes them, over Chinese text.
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n", "付款单",
       "900F806EBE4DD177BCF3F33AC0E382524BABAFFD6EDC2A9388FA85A94E7BD013"},
  };
  int n = 0;
  for (const Case& c : cases) {
    FingerprintKey::SetKeyFile(WriteKey("k" + std::to_string(n++), c.key_file_content));
    EXPECT_EQ(TextTransform().Apply(c.data), c.expected) << c.key_file_content;
  }
}

TEST_F(TextTransformTest, KeyFileComesFromTheSettingOrElseTheEnvironment) {
  const std::string env_key = WriteKey("env", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  const std::string set_key = WriteKey("set", std::string(40, 'a'));
  ::setenv(FingerprintKey::kEnvironmentVariable, env_key.c_str(), 1);
  EXPECT_EQ(FingerprintKey::ConfiguredPath(), env_key);
  const std::string from_env = TextTransform().Apply("Hi There");
  EXPECT_EQ(from_env, "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7");

  FingerprintKey::SetKeyFile(set_key);
  EXPECT_EQ(FingerprintKey::ConfiguredPath(), set_key);
  EXPECT_NE(TextTransform().Apply("Hi There"), from_env);

  FingerprintKey::SetKeyFile("");
  EXPECT_EQ(TextTransform().Apply("Hi There"), from_env);
}

TEST_F(TextTransformTest, WithoutKeyApplyExplainsHowToConfigureOne) {
  const Error e = ApplyError();
  EXPECT_EQ(e.number(), errors::kInvalidProcedureCall);
  EXPECT_EQ(e.source(), "Ferro.TextTransform.Apply");
  EXPECT_NE(e.description().find("TALLO_FINGERPRINT_KEY_FILE"), std::string::npos) << e.description();
  try {
    FingerprintKey::Verify();
    FAIL() << "Verify accepted a missing key";
  } catch (const Error& v) {
    EXPECT_EQ(v.number(), errors::kInvalidProcedureCall);
  }
}

TEST_F(TextTransformTest, KeyFileOpenToGroupOrOthersIsRefused) {
  const std::string content = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b\n";
  struct Case {
    mode_t mode;
    int32_t number;
  };
  const Case cases[] = {{0644, errors::kPermissionDenied}, {0640, errors::kPermissionDenied},
                        {0604, errors::kPermissionDenied}, {0660, errors::kPermissionDenied},
                        {0601, errors::kPermissionDenied}, {0600, 0},
                        {0400, 0}};
  for (const Case& c : cases) {
    const std::string path = WriteKey("m" + std::to_string(c.mode), content, c.mode);
    FingerprintKey::SetKeyFile(path);
    const Error e = ApplyError();
    EXPECT_EQ(e.number(), c.number) << std::oct << c.mode;
    if (c.number != 0) {
      EXPECT_NE(e.description().find("0" + std::to_string(c.mode / 64) + std::to_string(c.mode / 8 % 8) +
                                     std::to_string(c.mode % 8)),
                std::string::npos)
          << e.description();
      // A refusal is not remembered: once the mode is put right the same path loads.
      ::chmod(path.c_str(), 0600);
      EXPECT_EQ(ApplyError().number(), 0) << std::oct << c.mode;
    }
  }
}

TEST_F(TextTransformTest, KeyFileThatHoldsNoUsableKeyIsRefusedWithoutShowingIt) {
  const std::string cases[] = {
      "",
      std::string(30, 'a'),              // 15 bytes: too short
      std::string(41, 'a'),              // odd number of digits
      std::string(130, 'a'),             // 65 bytes: too long
      std::string(38, 'a') + "zq",       // not hexadecimal
      std::string(40, 'a') + "\n\n",     // one line break only
      " " + std::string(40, 'a'),        // no blanks
      std::string(20, 'a') + " " + std::string(20, 'a'),
  };
  int n = 0;
  for (const std::string& content : cases) {
    FingerprintKey::SetKeyFile(WriteKey("bad" + std::to_string(n++), content));
    const Error e = ApplyError();
    EXPECT_EQ(e.number(), errors::kInvalidProcedureCall) << content;
    EXPECT_EQ(e.description().find("aaaa"), std::string::npos) << e.description();
  }

  const std::string missing = dir_ + "/missing";
  const std::string not_regular = dir_ + "/folder";
  fs::create_directory(not_regular);
  ::chmod(not_regular.c_str(), 0700);
  for (const std::string& path : {missing, not_regular}) {
    FingerprintKey::SetKeyFile(path);
    const Error e = ApplyError();
    EXPECT_EQ(e.number(), errors::kInvalidProcedureCall) << path;
    EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
  }
}

TEST_F(TextTransformTest, KeyIsReadOncePerPath) {
  const std::string path = WriteKey("once", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  FingerprintKey::SetKeyFile(path);
  const std::string first = TextTransform().Apply("Hi There");
  WriteKey("once", std::string(40, 'c'));
  EXPECT_EQ(TextTransform().Apply("Hi There"), first);
  fs::remove(path);
  EXPECT_EQ(TextTransform().Apply("Hi There"), first);
}

TEST_F(TextTransformTest, GeneratedKeyFilesAreNewPrivateAndUsable) {
  const std::string a = dir_ + "/a.key";
  const std::string b = dir_ + "/b.key";
  FingerprintKey::GenerateKeyFile(a);
  FingerprintKey::GenerateKeyFile(b);

  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::ifstream in(a, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.size(), 65u);
  EXPECT_EQ(content.back(), '\n');

  FingerprintKey::SetKeyFile(a);
  FingerprintKey::Verify();
  const std::string under_a = TextTransform().Apply("text");
  EXPECT_EQ(under_a.size(), 64u);
  FingerprintKey::SetKeyFile(b);
  EXPECT_NE(TextTransform().Apply("text"), under_a);

  // An existing file or a link is never replaced; a folder that does not exist is reported.
  const std::string link = dir_ + "/link.key";
  fs::create_symlink(dir_ + "/nowhere", link);
  for (const std::string& path : {a, link, dir_ + "/no/such/folder.key"}) {
    try {
      FingerprintKey::GenerateKeyFile(path);
      ADD_FAILURE() << "generated over " << path;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errors::kInvalidProcedureCall) << path;
    }
  }
  std::ifstream again(a, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), content);
  EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));
}

}  // namespace
}  // namespace tallo
