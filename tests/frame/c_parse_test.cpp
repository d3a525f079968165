#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/c_parse.h"
#include "platform/error.h"
#include "platform/resource_loader_slot.h"

namespace tallo {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

int32_t ErrorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// Reads back every entry a descriptor should have produced, and checks that no other key is there by
// probing the keys the parse must not have stored.
void ExpectEntries(const CParse& parse, const Entries& expected, const std::vector<std::string>& absent) {
  for (const auto& [key, value] : expected) EXPECT_EQ(parse.GetProperty(key), value) << key;
  for (const std::string& key : absent) {
    EXPECT_EQ(ErrorNumberOf([&] { parse.GetProperty(key); }), errors::kInvalidProcedureCall) << key;
  }
}

TEST(CParseTest, ReadsDescriptorsByTheReadingRules) {
  struct Case {
    std::string descriptor;
    Entries entries;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"", {}, {"", "A"}},
      {"A=1;", {{"A", "1"}}, {""}},
      {"A=1;B", {{"A", "1"}, {"B", ""}}, {}},
      {"=x;B=2", {}, {"B", "", "x"}},
      {"A=1;;B=2", {{"A", "1"}, {";B", "2"}}, {"B"}},
      {"X={a{b}c};Y=1", {{"X", "a{b"}, {"Y", "1"}}, {"c}"}},
      {"X={abc", {{"X", "abc"}}, {}},
      {"X={};Y={ }", {{"X", ""}, {"Y", ""}}, {}},
      {"  Key One  =  Some Value  ; K2=v", {{"Key One", "Some Value"}, {"K2", "v"}}, {"KeyOne"}},
      {"A = a = b ;B==", {{"A", "a = b"}, {"B", "="}}, {}},
      {"ConnectString={Provider=SQLite;Data Source=/x/bank.db} stray;UserID=16394;LANGUAGE=chs",
       {{"ConnectString", "Provider=SQLite;Data Source=/x/bank.db"}, {"UserID", "16394"}, {"LANGUAGE", "chs"}},
       {"stray", "Data Source"}},
      {"A= { padded }x ;B=2", {{"A", "padded"}, {"B", "2"}}, {"x"}},
      {"A=1; ; B=2", {{"A", "1"}, {"; B", "2"}}, {"B"}},
      // Only the space is a blank: a tab stays part of keys and values.
      {"\tA=\t1\t;B= 2", {{"\tA", "\t1\t"}, {"B", "2"}}, {"A"}},
      {"A=1;  =2;B=3", {{"A", "1"}}, {"B"}},
      {"A=1;B=2;", {{"A", "1"}, {"B", "2"}}, {}},
      {"Name=Mixed Case  Inner   Blanks", {{"NAME", "Mixed Case  Inner   Blanks"}}, {}},
      {"A", {{"A", ""}}, {}},
      {"{x}=1;B=2", {{"{x}", "1"}, {"B", "2"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    CParse parse;
    EXPECT_TRUE(parse.ParseString(c.descriptor));
    EXPECT_EQ(parse.PropsString(), c.descriptor);
    ExpectEntries(parse, c.entries, c.absent);
  }
}

TEST(CParseTest, StrayTextAfterABraceReadsAsWithoutIt) {
  CParse with, without;
  with.ParseString("ConnectString={Provider=SQLite} junk words ;LANGUAGE=chs");
  without.ParseString("ConnectString={Provider=SQLite};LANGUAGE=chs");
  EXPECT_EQ(with.ConStr(), without.ConStr());
  EXPECT_EQ(with.LanguageID(), without.LanguageID());
}

TEST(CParseTest, NamedAccessorsFindTheirKeysInAnyCase) {
  CParse parse;
  parse.ParseString(
      "connectstring=Provider=SQLite;dbms name=Microsoft SQL Server;DBMS VERSION=08.00;language=CHT;userid= -7 ;"
      "MachineName=WS01;ip=10.0.0.1");
  EXPECT_EQ(parse.ConStr(), "Provider=SQLite");
  EXPECT_EQ(parse.ConDBMSName(), "Microsoft SQL Server");
  EXPECT_EQ(parse.ConDBMSVersion(), "08.00");
  EXPECT_EQ(parse.LanguageID(), "CHT");
  EXPECT_EQ(parse.UserID(), -7);
  EXPECT_EQ(parse.GetProperty("MACHINENAME"), "WS01");
  EXPECT_EQ(parse.GetProperty("IP"), "10.0.0.1");
}

TEST(CParseTest, MissingKeysAndBadUserIdsRaiseTheirNumbers) {
  struct Case {
    std::string descriptor;
    std::function<void(const CParse&)> read;
    int32_t number;
  };
  const Case cases[] = {
      {"", [](const CParse& p) { p.ConStr(); }, errors::kInvalidProcedureCall},
      {"A=1", [](const CParse& p) { p.ConDBMSName(); }, errors::kInvalidProcedureCall},
      {"DBMS Name=x", [](const CParse& p) { p.ConDBMSVersion(); }, errors::kInvalidProcedureCall},
      {"DBMSName=x", [](const CParse& p) { p.ConDBMSName(); }, errors::kInvalidProcedureCall},
      {"LANG=chs", [](const CParse& p) { p.LanguageID(); }, errors::kInvalidProcedureCall},
      {"User=1", [](const CParse& p) { p.UserID(); }, errors::kInvalidProcedureCall},
      {"UserID=abc", [](const CParse& p) { p.UserID(); }, errors::kTypeMismatch},
      {"UserID=", [](const CParse& p) { p.UserID(); }, errors::kTypeMismatch},
      {"UserID=12x", [](const CParse& p) { p.UserID(); }, errors::kTypeMismatch},
      {"UserID=99999999999", [](const CParse& p) { p.UserID(); }, errors::kOverflow},
      {"UserID=16394", [](const CParse& p) { EXPECT_EQ(p.UserID(), 16394); }, 0},
  };
  for (const Case& c : cases) {
    CParse parse;
    parse.ParseString(c.descriptor);
    EXPECT_EQ(ErrorNumberOf([&] { c.read(parse); }), c.number) << c.descriptor;
  }
}

TEST(CParseTest, DuplicateKeyRaises457AndKeepsEarlierEntries) {
  for (const std::string descriptor : {"UserID=1;userid=2;LANGUAGE=chs", "UserID=1; USERID ={2};LANGUAGE=chs"}) {
    CParse parse;
    EXPECT_EQ(ErrorNumberOf([&] { parse.ParseString(descriptor); }), errors::kKeyAlreadyPresent) << descriptor;
    EXPECT_EQ(parse.UserID(), 1);
    EXPECT_EQ(parse.PropsString(), descriptor);
    EXPECT_EQ(ErrorNumberOf([&] { parse.LanguageID(); }), errors::kInvalidProcedureCall);
  }
}

TEST(CParseTest, EachParseReplacesTheWholeTable) {
  CParse parse;
  parse.ParseString("A=1;B=2");
  parse.ParseString(" a=3 ");
  EXPECT_EQ(parse.PropsString(), " a=3 ");
  EXPECT_EQ(parse.GetProperty("A"), "3");
  EXPECT_EQ(ErrorNumberOf([&] { parse.GetProperty("B"); }), errors::kInvalidProcedureCall);
}

// Texts read before are not read again; a parser must still see each text's own table, and a refused
// text is refused again with the entries before the duplicate, however often it comes.
TEST(CParseTest, TextsReadAgainReadAsTheFirstTime) {
  struct Case {
    std::string descriptor;
    int number;  // 0: read without an error
    std::string user_id;
  };
  const Case cases[] = {{"UserID=7;LANGUAGE=chs", 0, "7"},
                        {"UserID=8;LANGUAGE=chs", 0, "8"},
                        {"UserID=9;userid=2;LANGUAGE=chs", errors::kKeyAlreadyPresent, "9"}};
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      CParse parse;
      if (c.number == 0) {
        EXPECT_TRUE(parse.ParseString(c.descriptor));
        EXPECT_EQ(parse.LanguageID(), "chs") << c.descriptor;
      } else {
        EXPECT_EQ(ErrorNumberOf([&] { parse.ParseString(c.descriptor); }), c.number) << c.descriptor;
        EXPECT_EQ(ErrorNumberOf([&] { parse.LanguageID(); }), errors::kInvalidProcedureCall) << c.descriptor;
      }
      EXPECT_EQ(parse.GetProperty("UserID"), c.user_id) << c.descriptor;
      EXPECT_EQ(parse.PropsString(), c.descriptor);
    }
  }
}

class FakeLoader : public ResourceLoader {
 public:
  explicit FakeLoader(int* unloads, bool fail = false) : unloads_(unloads), fail_(fail) {}
  std::string ResFileBaseName() const override { return base_; }
  void SetResFileBaseName(std::string_view name) override { base_ = name; }
  std::string LanguageID() const override { return language_; }
  void SetLanguageID(std::string_view language) override { language_ = language; }
  std::string LoadString(std::string_view key) override { return std::string(key); }
  void Unload() override {
    ++*unloads_;
    if (fail_) throw Error(5, "OskaRESLOADER.Loader.Unload", "catalogue busy");
  }

 private:
  int* unloads_;
  bool fail_;
  std::string base_, language_;
};

TEST(CParseTest, DestructionUnloadsAndDropsTheThreadsLoader) {
  int unloads = 0;
  auto loader = std::make_shared<FakeLoader>(&unloads);
  SetThreadResourceLoader(loader);
  {
    CParse parse;
    parse.ParseString("LANGUAGE=cht");
  }
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(ThreadResourceLoader(), nullptr);
  EXPECT_EQ(loader.use_count(), 1);  // the slot let go of its reference

  { CParse second; }  // with the slot empty there is nothing to unload
  EXPECT_EQ(unloads, 1);

  // A loader that fails to unload is dropped all the same, and the parser's destruction raises nothing.
  SetThreadResourceLoader(std::make_shared<FakeLoader>(&unloads, true));
  EXPECT_NO_THROW({ CParse third; });
  EXPECT_EQ(unloads, 2);
  EXPECT_EQ(ThreadResourceLoader(), nullptr);
}

TEST(CParseTest, DestructionTouchesOnlyTheCurrentThreadsLoader) {
  int main_unloads = 0, other_unloads = 0;
  SetThreadResourceLoader(std::make_shared<FakeLoader>(&main_unloads));
  std::thread other([&] {
    SetThreadResourceLoader(std::make_shared<FakeLoader>(&other_unloads));
    { CParse parse; }
    EXPECT_EQ(ThreadResourceLoader(), nullptr);
  });
  other.join();
  EXPECT_EQ(other_unloads, 1);
  EXPECT_EQ(main_unloads, 0);
  EXPECT_NE(ThreadResourceLoader(), nullptr);
  ClearThreadResourceLoader();
  EXPECT_EQ(main_unloads, 0);  // clearing drops without unloading
}

}  // namespace
}  // namespace tallo
