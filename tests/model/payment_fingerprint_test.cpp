// Payment fingerprints: the joined text from the caller's dictionary and from a stored row, agreement of
// the two, the effect of a changed value, and the errors that pass through.
#include "model/payment_fingerprint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/md5_digest.h"
#include "platform/dictionary.h"
#include "platform/error.h"
#include "platform/fingerprint_key.h"
#include "platform/recordset.h"
#include "platform/text_transform.h"
#include "reference_md5.h"

namespace tallo::model {
namespace {

using Entries = std::vector<std::pair<std::string, Variant>>;

std::shared_ptr<Dictionary> MakeDictionary(const Entries& entries) {
  auto d = std::make_shared<Dictionary>();
  for (const auto& [key, value] : entries) d->Value(key, value);
  return d;
}

Currency Amount(const char* text) { return *Currency::Parse(text); }

// One payment row laid out as a query of the whole order returns it: more columns than the fingerprint
// reads, and not in fingerprint order.
std::shared_ptr<Recordset> PaymentRow(Variant inter_id, Variant pay_acnt_id, Variant pay_acnt_number,
                                      Variant rec_acnt_number, Variant rec_bank, Variant amount) {
  ResultSet contents;
  contents.fields = {FieldInfo{"FHashCode", adtype::kVarChar, 32, 0, 0},
                     FieldInfo{"FAmt", adtype::kCurrency, 8, 19, 4},
                     FieldInfo{"FRecBank", adtype::kVarChar, 50, 0, 0},
                     FieldInfo{"FInterID", adtype::kInteger, 4, 10, 0},
                     FieldInfo{"FRecName", adtype::kVarChar, 100, 0, 0},
                     FieldInfo{"FRecAcntNumber", adtype::kVarChar, 50, 0, 0},
                     FieldInfo{"FPayAcntNumber", adtype::kVarChar, 50, 0, 0},
                     FieldInfo{"FPayAcntID", adtype::kInteger, 4, 10, 0}};
  contents.rows = {{Variant::Null(), std::move(amount), std::move(rec_bank), std::move(inter_id),
                    Variant("Payee"), std::move(rec_acnt_number), std::move(pay_acnt_number),
                    std::move(pay_acnt_id)}};
  return Recordset::FromResultSet(std::move(contents));
}

std::shared_ptr<Recordset> SampleRow() {
  return PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B2"), Variant("X"), Variant(Amount("100.5")));
}

template <class F>
Error CaptureError(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error(0, "", "");
}

// Each test runs with a key file of its own and leaves the process with no key configured.
class PaymentFingerprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallo_model_key_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string path = dir_ + "/fingerprint.key";
    std::ofstream(path) << "8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0\n";
    ::chmod(path.c_str(), 0600);
    ::unsetenv(FingerprintKey::kEnvironmentVariable);
    FingerprintKey::SetKeyFile(path);
  }
  void TearDown() override {
    FingerprintKey::SetKeyFile("");
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
};

TEST(FingerprintText, JoinsTheCallersValuesAsPassed) {
  const Entries sample = {{"FPayAcntID", Variant(3)},       {"FPayAcntNumber", Variant("A1")},
                          {"FRecAcntNumber", Variant("B2")}, {"FRecBank", Variant("X")},
                          {"FAmt", Variant(Amount("100.5"))}};
  // `sample` with one entry replaced (or removed, for an Empty value with `remove`).
  auto with = [&](const std::string& key, Variant value, bool remove = false) {
    Entries e;
    for (const auto& entry : sample) {
      if (entry.first != key) e.push_back(entry);
      else if (!remove) e.emplace_back(key, value);
    }
    return e;
  };
  struct Case {
    const char* name;
    int32_t inter_id;
    Entries entries;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"all six", 15, sample, "153A1B2X100.5"},
      {"bank absent", 15, with("FRecBank", Variant(), true), "153A1B2100.5"},
      {"bank Null", 15, with("FRecBank", Variant::Null()), "153A1B2100.5"},
      {"bank Empty", 15, with("FRecBank", Variant()), "153A1B2100.5"},
      {"amount as text keeps its zeros", 15, with("FAmt", Variant("100.00")), "153A1B2X100.00"},
      {"amount as currency drops zeros", 15, with("FAmt", Variant(Amount("100.00"))), "153A1B2X100"},
      {"amount as double", 15, with("FAmt", Variant(100.5)), "153A1B2X100.5"},
      {"amount with four decimals", 15, with("FAmt", Variant(Amount("0.0001"))), "153A1B2X0.0001"},
      {"account id as text", 15, with("FPayAcntID", Variant("03")), "1503A1B2X100.5"},
      {"negative numbers", -5, with("FPayAcntID", Variant(-3)), "-5-3A1B2X100.5"},
      {"blanks kept", 15, with("FRecBank", Variant(" X ")), "153A1B2 X 100.5"},
      {"nothing but the id", 2147483647, {}, "2147483647"},
      {"other keys and order ignored, keys in any case", 15,
       {{"famt", Variant(Amount("100.5"))}, {"FRecName", Variant("Payee")}, {"frecbank", Variant("X")},
        {"FRECACNTNUMBER", Variant("B2")}, {"FPayAcntNumber", Variant("A1")}, {"FPayAcntID", Variant(3)}},
       "153A1B2X100.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FingerprintText(c.inter_id, *MakeDictionary(c.entries)), c.expected) << c.name;
  }
}

TEST(FingerprintText, JoinsTheStoredRowsValues) {
  struct Case {
    const char* name;
    std::shared_ptr<Recordset> row;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"sample row", SampleRow(), "153A1B2X100.5"},
      {"whole amount", PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B2"), Variant("X"),
                                  Variant(Amount("100"))),
       "153A1B2X100"},
      {"Null bank", PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B2"), Variant::Null(),
                               Variant(Amount("100.5"))),
       "153A1B2100.5"},
      {"negative amount", PaymentRow(Variant(7), Variant(-5), Variant("A1"), Variant("B2"), Variant("X"),
                                     Variant(Amount("-1234.5600"))),
       "7-5A1B2X-1234.56"},
  };
  for (const Case& c : cases) EXPECT_EQ(FingerprintText(*c.row), c.expected) << c.name;
}

TEST_F(PaymentFingerprintTest, StoredRowVerifiesOnlyWithTheSameTextForms) {
  const std::string stored = HashCodeFromRecord(*SampleRow());
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;

  struct Case {
    const char* name;
    Entries properties;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"same values", {{"FPayAcntID", Variant(3)}, {"FPayAcntNumber", Variant("A1")},
                       {"FRecAcntNumber", Variant("B2")}, {"FRecBank", Variant("X")}, {"FAmt", Variant("100.5")}},
       true},
      {"amount text with a trailing zero", {{"FPayAcntID", Variant("3")}, {"FPayAcntNumber", Variant("A1")},
                                            {"FRecAcntNumber", Variant("B2")}, {"FRecBank", Variant("X")},
                                            {"FAmt", Variant("100.50")}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashCodeFromProperties(15, *MakeDictionary(c.properties)) == stored, c.matches) << c.name;
  }

  // The amount passed as "100.00" is stored as the number 100: the stored row no longer verifies.
  const auto passed = MakeDictionary({{"FPayAcntID", Variant(3)}, {"FPayAcntNumber", Variant("A1")},
                                      {"FRecAcntNumber", Variant("B2")}, {"FRecBank", Variant("X")},
                                      {"FAmt", Variant("100.00")}});
  const auto row = PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B2"), Variant("X"),
                              Variant(Amount("100.00")));
  EXPECT_NE(HashCodeFromProperties(15, *passed), HashCodeFromRecord(*row));
}

TEST_F(PaymentFingerprintTest, AnyChangedValueChangesTheFingerprint) {
  const std::string original = HashCodeFromRecord(*SampleRow());
  struct Case {
    const char* name;
    std::shared_ptr<Recordset> row;
  };
  const Variant amount(Amount("100.5"));
  const std::vector<Case> cases = {
      {"order id", PaymentRow(Variant(16), Variant(3), Variant("A1"), Variant("B2"), Variant("X"), amount)},
      {"paying account", PaymentRow(Variant(15), Variant(4), Variant("A1"), Variant("B2"), Variant("X"), amount)},
      {"paying number", PaymentRow(Variant(15), Variant(3), Variant("A2"), Variant("B2"), Variant("X"), amount)},
      {"payee number", PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B3"), Variant("X"), amount)},
      {"payee bank", PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B2"), Variant("Y"), amount)},
      {"amount", PaymentRow(Variant(15), Variant(3), Variant("A1"), Variant("B2"), Variant("X"),
                            Variant(Amount("100.51")))},
  };
  for (const Case& c : cases) EXPECT_NE(HashCodeFromRecord(*c.row), original) << c.name;
  // The same values give the same fingerprint on every call.
  EXPECT_EQ(HashCodeFromRecord(*SampleRow()), original);
}

TEST_F(PaymentFingerprintTest, DigestsSixtyFourAsciiBytesWhateverThePayeeBank) {
  const auto properties = MakeDictionary({{"FPayAcntID", Variant(3)}, {"FPayAcntNumber", Variant("6222")},
                                          {"FRecAcntNumber", Variant("9555")},
                                          {"FRecBank", Variant("中国工商银行北京分行")},
                                          {"FAmt", Variant(Amount("88.8"))}});
  const std::string text = FingerprintText(15, *properties);
  // The joined text itself would not digest: its Chinese characters have no single-byte code.
  EXPECT_EQ(CaptureError([&] { HexDigest(text); }).number(), errors::kOverflow);

  const std::string transformed = TextTransform().Apply(text);
  ASSERT_EQ(transformed.size(), 64u);
  // 64 bytes are one whole block and RFC 1321 padding: the fingerprint is the plain MD5 of the transform.
  EXPECT_EQ(HashCodeFromProperties(15, *properties), testing::RfcMd5Hex(transformed));
}

TEST_F(PaymentFingerprintTest, PassesRecordSetAndKeyErrors) {
  auto at_eof = SampleRow();
  at_eof->MoveNext();
  ResultSet no_bank_column = SampleRow()->Contents();
  no_bank_column.fields.erase(no_bank_column.fields.begin() + 2);
  no_bank_column.rows[0].erase(no_bank_column.rows[0].begin() + 2);
  const auto without_bank = Recordset::FromResultSet(std::move(no_bank_column));
  const auto properties = MakeDictionary({{"FAmt", Variant(1)}});

  struct Case {
    const char* name;
    std::function<void()> action;
    int32_t number;
  };
  const std::vector<Case> cases = {
      {"no current row", [&] { HashCodeFromRecord(*at_eof); }, errors::kNoCurrentRecord},
      {"column missing", [&] { HashCodeFromRecord(*without_bank); }, 3265},
      {"no key configured",
       [&] {
         FingerprintKey::SetKeyFile("");
         HashCodeFromProperties(15, *properties);
       },
       errors::kInvalidProcedureCall},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptureError(c.action).number(), c.number) << c.name;
}

}  // namespace
}  // namespace tallo::model
