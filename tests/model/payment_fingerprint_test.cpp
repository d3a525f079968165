// Payment fingerprints: the framed text of a stored row, that no two different tuples of covered values
// share a text or a fingerprint (the boundary tricks the unframed rule let through included), that a
// change of any covered value changes the fingerprint, the unframed rule kept for upgrades, and the
// errors that pass through.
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
#include "model/unframed_fingerprint.h"
#include "platform/error.h"
#include "platform/fingerprint_key.h"
#include "platform/recordset.h"
#include "platform/text_transform.h"
#include "reference_md5.h"
#include "support/capture_error.h"

namespace tallo::model {
namespace {

Currency Amount(const char* text) { return *Currency::Parse(text); }

// The covered values of one order, as the database returns them.
struct Order {
  Variant inter_id{15};
  Variant pay_acnt_id{3};
  Variant pay_acnt_number{"A1"};
  Variant rec_acnt_number{"B2"};
  Variant rec_bank{"X"};
  Variant rec_name{"Payee"};
  Variant amount{Amount("100.5")};
  Variant currency{"CNY"};
};

// The order laid out as a query of the whole row returns it: more columns than the fingerprint reads,
// and not in fingerprint order.
std::shared_ptr<Recordset> Row(const Order& o) {
  ResultSet contents;
  contents.fields = {FieldInfo{"FHashCode", adtype::kVarChar, 32, 0, 0},
                     FieldInfo{"FCurrency", adtype::kVarChar, 3, 0, 0},
                     FieldInfo{"FAmt", adtype::kCurrency, 8, 19, 4},
                     FieldInfo{"FRecBank", adtype::kVarChar, 50, 0, 0},
                     FieldInfo{"FInterID", adtype::kInteger, 4, 10, 0},
                     FieldInfo{"FRecName", adtype::kVarChar, 100, 0, 0},
                     FieldInfo{"FPurpose", adtype::kVarChar, 100, 0, 0},
                     FieldInfo{"FRecAcntNumber", adtype::kVarChar, 50, 0, 0},
                     FieldInfo{"FPayAcntNumber", adtype::kVarChar, 50, 0, 0},
                     FieldInfo{"FPayAcntID", adtype::kInteger, 4, 10, 0}};
  contents.rows = {{Variant::Null(), o.currency, o.amount, o.rec_bank, o.inter_id, o.rec_name, Variant("Rent"),
                    o.rec_acnt_number, o.pay_acnt_number, o.pay_acnt_id}};
  return Recordset::FromResultSet(std::move(contents));
}

// `base` with one covered value replaced.
Order With(Order base, Variant Order::*field, Variant value) {
  base.*field = std::move(value);
  return base;
}

using testing_support::CaptureError;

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

TEST(FingerprintText, FramesEveryCoveredValueOfTheStoredRow) {
  const Order sample;
  struct Case {
    const char* name;
    Order order;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"sample row", sample, "P22:151:32:A12:B21:X5:Payee5:100.53:CNY"},
      {"whole amount", With(sample, &Order::amount, Variant(Amount("100.0000"))),
       "P22:151:32:A12:B21:X5:Payee3:1003:CNY"},
      {"negative numbers", With(With(sample, &Order::pay_acnt_id, Variant(-5)), &Order::amount,
                                Variant(Amount("-1234.5600"))),
       "P22:152:-52:A12:B21:X5:Payee8:-1234.563:CNY"},
      {"Null apart from the empty text", With(With(sample, &Order::rec_bank, Variant::Null()), &Order::rec_name,
                                              Variant("")),
       "P22:151:32:A12:B2N0:5:100.53:CNY"},
      {"blanks kept", With(sample, &Order::rec_bank, Variant(" X ")), "P22:151:32:A12:B23: X 5:Payee5:100.53:CNY"},
      {"length in bytes", With(sample, &Order::rec_bank, Variant("工行")), "P22:151:32:A12:B26:工行5:Payee5:100.53:CNY"},
  };
  for (const Case& c : cases) EXPECT_EQ(FingerprintText(*Row(c.order)), c.expected) << c.name;
  EXPECT_EQ(FingerprintColumnList(), "FInterID,FPayAcntID,FPayAcntNumber,FRecAcntNumber,FRecBank,FRecName,FAmt,FCurrency");
}

TEST_F(PaymentFingerprintTest, ValuesCannotTradeCharactersAcrossTheirBoundaries) {
  // Pairs of different orders that the unframed rule joined into one text.
  const Order sample;
  struct Case {
    const char* name;
    Order a, b;
  };
  const std::vector<Case> cases = {
      {"payee bank and amount", With(With(sample, &Order::rec_bank, Variant("Bank 9")), &Order::amount,
                                     Variant(Amount("100"))),
       With(With(sample, &Order::rec_bank, Variant("Bank ")), &Order::amount, Variant(Amount("9100")))},
      {"paying and payee numbers", With(With(sample, &Order::pay_acnt_number, Variant("62220001")),
                                        &Order::rec_acnt_number, Variant("9555")),
       With(With(sample, &Order::pay_acnt_number, Variant("6222")), &Order::rec_acnt_number, Variant("00019555"))},
      {"order id and paying account id", With(With(sample, &Order::inter_id, Variant(15)), &Order::pay_acnt_id,
                                              Variant(3)),
       With(With(sample, &Order::inter_id, Variant(1)), &Order::pay_acnt_id, Variant(53))},
      {"payee number and bank", With(With(sample, &Order::rec_acnt_number, Variant("B2X")), &Order::rec_bank,
                                     Variant("")),
       With(With(sample, &Order::rec_acnt_number, Variant("B2")), &Order::rec_bank, Variant("X"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(UnframedFingerprintTextForUpgrade(*Row(c.a)), UnframedFingerprintTextForUpgrade(*Row(c.b)));
    EXPECT_NE(FingerprintText(*Row(c.a)), FingerprintText(*Row(c.b)));
    EXPECT_NE(HashCodeFromRecord(*Row(c.a)), HashCodeFromRecord(*Row(c.b)));
  }
}

TEST_F(PaymentFingerprintTest, AChangeOfAnyCoveredValueChangesTheFingerprint) {
  const Order sample = With(Order{}, &Order::rec_name, Variant(std::string(100, 'N')));
  const std::string original = HashCodeFromRecord(*Row(sample));
  ASSERT_EQ(original.size(), 32u);
  EXPECT_EQ(original.find_first_not_of("0123456789ABCDEF"), std::string::npos) << original;
  struct Case {
    const char* name;
    Variant Order::*field;
    Variant value;
  };
  const std::vector<Case> cases = {
      {"order id", &Order::inter_id, Variant(16)},
      {"paying account id", &Order::pay_acnt_id, Variant(4)},
      {"paying number", &Order::pay_acnt_number, Variant("A2")},
      {"payee number", &Order::rec_acnt_number, Variant("B3")},
      {"payee bank", &Order::rec_bank, Variant("Y")},
      {"payee name, last of 100 characters", &Order::rec_name, Variant(std::string(99, 'N') + "M")},
      {"amount", &Order::amount, Variant(Amount("100.51"))},
      {"amount by a ten-thousandth", &Order::amount, Variant(Amount("100.5001"))},
      {"currency, the last value", &Order::currency, Variant("USD")},
      {"currency, its last character", &Order::currency, Variant("CNX")},
  };
  for (const Case& c : cases) EXPECT_NE(HashCodeFromRecord(*Row(With(sample, c.field, c.value))), original) << c.name;
  // The same values give the same fingerprint on every call.
  EXPECT_EQ(HashCodeFromRecord(*Row(sample)), original);
}

TEST_F(PaymentFingerprintTest, DigestsSixtyFourAsciiBytesWhateverTheValues) {
  const Order order = With(With(Order{}, &Order::rec_bank, Variant("中国工商银行北京分行")), &Order::rec_name,
                           Variant(std::string(100, 'x')));
  const std::string text = FingerprintText(*Row(order));
  // The text itself would not digest: its Chinese characters have no single-byte code.
  EXPECT_EQ(CaptureError([&] { HexDigest(text); }).number(), errors::kOverflow);

  const std::string transformed = TextTransform().Apply(text);
  ASSERT_EQ(transformed.size(), 64u);
  // 64 bytes are one whole block and RFC 1321 padding: no byte of the transform is dropped.
  EXPECT_EQ(HashCodeFromRecord(*Row(order)), testing::RfcMd5Hex(transformed));
}

TEST_F(PaymentFingerprintTest, TheUnframedRuleStaysAsOrdersWereStoredUnderIt) {
  const Order sample;
  EXPECT_EQ(UnframedFingerprintTextForUpgrade(*Row(sample)), "153A1B2X100.5");
  EXPECT_EQ(UnframedFingerprintTextForUpgrade(*Row(With(sample, &Order::rec_bank, Variant::Null()))), "153A1B2100.5");
  const std::string unframed = UnframedHashCodeForUpgrade(*Row(sample));
  EXPECT_EQ(unframed, testing::RfcMd5Hex(TextTransform().Apply("153A1B2X100.5")));
  EXPECT_NE(unframed, HashCodeFromRecord(*Row(sample)));
}

TEST_F(PaymentFingerprintTest, PassesRecordSetAndKeyErrors) {
  auto at_eof = Row(Order{});
  at_eof->MoveNext();
  ResultSet no_currency_column = Row(Order{})->Contents();
  no_currency_column.fields.erase(no_currency_column.fields.begin() + 1);
  no_currency_column.rows[0].erase(no_currency_column.rows[0].begin() + 1);
  const auto without_currency = Recordset::FromResultSet(std::move(no_currency_column));

  struct Case {
    const char* name;
    std::function<void()> action;
    int32_t number;
  };
  const std::vector<Case> cases = {
      {"no current row", [&] { HashCodeFromRecord(*at_eof); }, errors::kNoCurrentRecord},
      {"column missing", [&] { HashCodeFromRecord(*without_currency); }, 3265},
      {"no key configured",
       [&] {
         FingerprintKey::SetKeyFile("");
         HashCodeFromRecord(*Row(Order{}));
       },
       errors::kInvalidProcedureCall},
  };
  for (const Case& c : cases) EXPECT_EQ(CaptureError(c.action).number(), c.number) << c.name;
}

}  // namespace
}  // namespace tallo::model
