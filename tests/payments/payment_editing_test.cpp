// Creation and editing of payment orders on a schema-built database: what Create stores (values,
// defaults, fingerprint) and refuses (duplicates, values the builder rejects, a missing dictionary), that
// a refused or failed creation leaves no row, and what Update changes and refuses.
#include <gtest/gtest.h>

#include <string>

#include "payments/payment_database.h"
#include "platform/currency.h"
#include "platform/formatter.h"

namespace tallo {
namespace {

using testing_support::Dict;
using testing_support::PaymentDatabase;
using testing_support::Raised;

class PaymentEditingTest : public ::testing::Test {
 protected:
  PaymentEditingTest() : db_("payment_editing") {}

  int32_t Create(const std::shared_ptr<Dictionary>& properties, std::string_view language = "chs") {
    return PaymentDatabase::NewUpdate()->Create(db_.Descriptor(1, language), properties);
  }

  PaymentDatabase db_;
};

TEST_F(PaymentEditingTest, CreateStoresTheOrderWithItsDefaultsAndFingerprint) {
  auto properties = PaymentDatabase::OrderProperties();
  properties->Value("FBookingTime", Variant("2024-03-12"));
  properties->Value("FNotAColumn", Variant("ignored"));
  const int32_t older = db_.AddOrder();

  const int32_t id = Create(properties);

  EXPECT_GT(id, older);
  EXPECT_EQ(id, ToI4(db_.Scalar("SELECT MAX(FInterID) FROM t_BK_Payment")));
  const auto rows = db_.Rows(
      "SELECT FPayAcntNumber,FRecAcntNumber,FAmt,FUrgent,FPayStyle,FPersonal,FBookingTime,FSubmitState,"
      "FCheckerID,FPackageID,FSubmiterID FROM t_BK_Payment WHERE FInterID=" + std::to_string(id));
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row[0], Variant("0200001009000012345"));
  EXPECT_EQ(row[1], Variant("6222 0000 1111"));
  EXPECT_EQ(row[2], Variant(Currency::FromScaled(1005000)));
  EXPECT_EQ(row[3], Variant(false));
  EXPECT_EQ(row[4], Variant("HD"));
  EXPECT_EQ(row[5], Variant(false));
  EXPECT_EQ(Formatter::FormatDate(row[6]), "2024-03-12");
  for (int i = 7; i <= 10; ++i) EXPECT_TRUE(row[i].IsNull()) << "column " << i;
  EXPECT_TRUE(db_.FingerprintVerifies(id));
  // The caller's dictionary is not converted or extended by the builder's defaults.
  EXPECT_FALSE(properties->Lookup("FPayStyle"));
  EXPECT_EQ(properties->Value("FBookingTime"), Variant("2024-03-12"));
}

TEST_F(PaymentEditingTest, CreateFingerprintsTheValuesAsStored) {
  // Whatever form the builder converts a value from, the fingerprint is taken from what the row holds,
  // so every untouched order verifies from birth.
  const struct {
    const char* name;
    const char* key;
    Variant value;
  } cases[] = {
      {"amount as currency", "FAmt", Variant(Currency::FromScaled(1005000))},
      {"amount as plain text", "FAmt", Variant("100.5")},
      {"amount as text with trailing zeros", "FAmt", Variant("100.00")},
      {"amount as text with a leading blank", "FAmt", Variant(" 100")},
      {"amount with more places than the currency keeps", "FAmt", Variant(100.12345)},
      {"paying account id as text with leading zeros", "FPayAcntID", Variant("007")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto properties = PaymentDatabase::OrderProperties();
    properties->Value(c.key, c.value);
    const int32_t id = Create(properties);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(db_.FingerprintVerifies(id));
  }
  // The currency keeps four places: the stored amount is the rounded one.
  auto properties = PaymentDatabase::OrderProperties();
  properties->Value("FAmt", Variant(100.12345));
  const int32_t id = Create(properties);
  EXPECT_EQ(db_.Scalar("SELECT FAmt FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)),
            Variant(Currency::FromScaled(1001234)));
}

TEST_F(PaymentEditingTest, CreateWithoutPaymentFieldsInsertsNothing) {
  const int32_t before = db_.Count("t_BK_Payment");
  EXPECT_EQ(Create(Dict({{"FPackageID", Variant("PKG-NONE")}, {"Other", Variant(1)}})), 0);
  EXPECT_EQ(Create(Dict({})), 0);
  EXPECT_EQ(db_.Count("t_BK_Payment"), before);
}

TEST_F(PaymentEditingTest, CreateRefusesDuplicatesInTheCallersLanguage) {
  const int32_t with_package = db_.AddOrder("FPackageID", "'PKG-1'");
  const int32_t with_source = db_.AddOrder("FSource,FSourceID", "'SC''Pay',77");
  const struct {
    const char* name;
    std::shared_ptr<Dictionary> extra;
    std::string chs;
    std::string en;
  } cases[] = {
      {"same package id", Dict({{"FPackageID", Variant("PKG-1")}}), "银行票据号不允许重复！FPackageID = PKG-1",
       "The bank document number must not be duplicated! FPackageID = PKG-1"},
      {"package id in other case, trailing blank", Dict({{"FPackageID", Variant("pkg-1 ")}}),
       "银行票据号不允许重复！FPackageID = pkg-1 ", "The bank document number must not be duplicated! FPackageID = pkg-1 "},
      {"same source with a quote, id as text", Dict({{"FSource", Variant("SC'Pay")}, {"FSourceID", Variant("77")}}),
       "银行付款单 " + std::to_string(with_source) + " 已存在，不能重复生成！",
       "Bank payment order " + std::to_string(with_source) + " already exists and cannot be generated again!"},
  };
  ASSERT_GT(with_package, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [language, expected] : {std::pair{"chs", c.chs}, std::pair{"en", c.en}}) {
      auto properties = PaymentDatabase::OrderProperties();
      for (int32_t i = 1; i <= c.extra->Count(); ++i) properties->Value(c.extra->Name(i), c.extra->ValueAt(i));
      const int32_t before = db_.Count("t_BK_Payment");
      const Error e = Raised([&] { Create(properties, language); });
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), "Tallo_Bank.Update.Create");
      EXPECT_EQ(e.description(), expected);
      EXPECT_EQ(db_.Count("t_BK_Payment"), before);
    }
  }
}

TEST_F(PaymentEditingTest, CreateLetsDifferentKeysThrough) {
  db_.AddOrder("FPackageID,FSource,FSourceID", "'PKG-2','SCPaySett',5");
  const struct {
    const char* name;
    std::shared_ptr<Dictionary> extra;
  } cases[] = {
      {"new package id", Dict({{"FPackageID", Variant("PKG-3")}})},
      {"quote does not match the plain source", Dict({{"FSource", Variant("SCPaySett'")}, {"FSourceID", Variant(5)}})},
      {"same source, other id", Dict({{"FSource", Variant("SCPaySett")}, {"FSourceID", Variant(6)}})},
      {"source without id, first", Dict({{"FSource", Variant("SCPaySett")}})},
      {"source without id, second", Dict({{"FSource", Variant("SCPaySett")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto properties = PaymentDatabase::OrderProperties();
    for (int32_t i = 1; i <= c.extra->Count(); ++i) properties->Value(c.extra->Name(i), c.extra->ValueAt(i));
    const int32_t id = Create(properties);
    ASSERT_GT(id, 0);
    // The package id is only tested, never stored.
    EXPECT_TRUE(db_.Scalar("SELECT FPackageID FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)).IsNull());
  }
}

TEST_F(PaymentEditingTest, CreateFailuresLeaveNoRow) {
  auto with = [](std::string_view key, Variant value) {
    auto properties = PaymentDatabase::OrderProperties();
    properties->Value(key, std::move(value));
    return properties;
  };
  const struct {
    const char* name;
    std::shared_ptr<Dictionary> properties;
    int32_t number;
    std::string source;
  } cases[] = {
      {"required amount missing", Dict({{"FPayAcntID", Variant(1)}, {"FPayAcntNumber", Variant("A")},
                                        {"FRecAcntNumber", Variant("B")}, {"FRecBank", Variant("C")},
                                        {"FRecBranch", Variant("D")}, {"FRecName", Variant("E")},
                                        {"FCurrency", Variant("CNY")}, {"FPreparerID", Variant(2)}}),
       errors::kRequiredValueMissing, "PlovaGL.CommandBuilder.CheckFields"},
      {"required text empty", with("FRecName", Variant("")), errors::kRequiredValueMissing,
       "PlovaGL.Globals.CheckVariant"},
      {"branch of 49 characters", with("FRecBranch", Variant(std::string(49, 'b'))), errors::kValueTooLong,
       "PlovaGL.Globals.CheckVariant"},
      {"amount not a number", with("FAmt", Variant("12x")), errors::kCannotConvert, "PlovaGL.Globals.CheckVariant"},
      {"source id not a whole number", with("FSource", Variant("SCPaySett")), errors::kTypeMismatch, ""},
      {"no dictionary", nullptr, errors::kObjectNotSet, ""},
  };
  cases[4].properties->Value("FSourceID", Variant("7.5"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t before = db_.Count("t_BK_Payment");
    const Error e = Raised([&] { Create(c.properties); });
    EXPECT_EQ(e.number(), c.number);
    if (!c.source.empty()) {
      EXPECT_EQ(e.source(), c.source);
    }
    EXPECT_EQ(db_.Count("t_BK_Payment"), before);
  }
}

TEST_F(PaymentEditingTest, AFingerprintThatCannotBeComputedRollsTheInsertBack) {
  const int32_t before = db_.Count("t_BK_Payment");
  FingerprintKey::SetKeyFile("/nonexistent/fingerprint.key");
  const Error e = Raised([&] { Create(PaymentDatabase::OrderProperties()); });
  testing_support::UseTestFingerprintKey();
  EXPECT_NE(e.number(), 0);
  EXPECT_EQ(db_.Count("t_BK_Payment"), before);
}

TEST_F(PaymentEditingTest, UpdateWritesOnlyThePaymentFieldsGiven) {
  const int32_t id = Create(PaymentDatabase::OrderProperties());
  const Variant fingerprint = db_.Scalar("SELECT FHashCode FROM t_BK_Payment WHERE FInterID=" + std::to_string(id));
  // A dictionary as the detail screen reads it carries every column, the key included.
  PaymentDatabase::NewUpdate()->UpdatePayment(
      db_.Descriptor(), id,
      Dict({{"FInterID", Variant(id)}, {"FAmt", Variant("250.25")}, {"FPurpose", Variant("it's new")},
            {"FHashCode", Variant("0000")}, {"FSubmitState", Variant("WILLSUBMIT")}, {"FPackageID", Variant("P")}}));

  const auto row = db_.Rows("SELECT FAmt,FPurpose,FHashCode,FSubmitState,FPackageID,FRecBank FROM t_BK_Payment "
                            "WHERE FInterID=" + std::to_string(id))[0];
  EXPECT_EQ(row[0], Variant(Currency::FromScaled(2502500)));
  EXPECT_EQ(row[1], Variant("it's new"));
  EXPECT_EQ(row[2], fingerprint);
  EXPECT_TRUE(row[3].IsNull());
  EXPECT_TRUE(row[4].IsNull());
  EXPECT_EQ(row[5], Variant("Agricultural Bank"));
  // The amount changed under the fingerprint.
  EXPECT_FALSE(db_.FingerprintVerifies(id));
}

TEST_F(PaymentEditingTest, UpdateIsRefusedOnlyOnceTheBankHasCarriedTheOrderOut) {
  const struct {
    const char* name;
    const char* columns;
    const char* values;
    bool refused;
  } cases[] = {
      {"new", "", "", false},
      {"checked", "FCheckerID", "3", false},
      {"will submit", "FSubmitState", "'WILLSUBMIT'", false},
      {"submitted", "FSubmitState", "'SUBMIT_SUCCESSE'", false},
      {"failed", "FSubmitState", "'TRANSACTION_FAILURE'", false},
      {"carried out, other case", "FSubmitState", "'transaction_success'", false},
      {"carried out", "FSubmitState", "'TRANSACTION_SUCCESS'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = db_.AddOrder(c.columns, c.values);
    for (std::string_view language : {"chs", "en"}) {
      auto call = [&] {
        PaymentDatabase::NewUpdate()->UpdatePayment(db_.Descriptor(1, language), id,
                                                    Dict({{"FRecName", Variant("Changed")}}));
      };
      if (!c.refused) {
        call();
        EXPECT_EQ(db_.Scalar("SELECT FRecName FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)),
                  Variant("Changed"));
        continue;
      }
      const Error e = Raised(call);
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), "Tallo_Bank.Update.Update");
      EXPECT_EQ(e.description(), language == "chs" ? "付款单已经提交银行，不能修改！"
                                                   : "The payment order has already been submitted to the bank and "
                                                     "cannot be modified!");
      EXPECT_EQ(db_.Scalar("SELECT FRecName FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)), Variant("Payee"));
    }
  }
}

TEST_F(PaymentEditingTest, UpdateErrors) {
  const int32_t id = db_.AddOrder();
  const int32_t other = db_.AddOrder();
  const struct {
    const char* name;
    int32_t target;
    std::shared_ptr<Dictionary> properties;
    int32_t number;
    std::string source;
    std::string description;
  } cases[] = {
      {"no such order", 999, Dict({{"FRecName", Variant("x")}}), errors::kRowNotFound, "Tallo_Bank.Update.Update",
       "999"},
      {"key of another order", id, Dict({{"FInterID", Variant(other)}, {"FRecName", Variant("x")}}),
       errors::kKeyAlreadyUsed, "PlovaGL.CommandBuilder.ExecUpdateObject",
       "表：t_BK_Payment，ID：" + std::to_string(id)},
      {"text too long", id, Dict({{"FCurrency", Variant("CNYX")}}), errors::kValueTooLong,
       "PlovaGL.Globals.CheckVariant", "Variable ='FCurrency' Value = CNYX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = Raised([&] { PaymentDatabase::NewUpdate()->UpdatePayment(db_.Descriptor(), c.target, c.properties); });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.source(), c.source);
    EXPECT_EQ(e.description(), c.description);
    EXPECT_EQ(db_.Scalar("SELECT FRecName FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)), Variant("Payee"));
  }
  // Without a dictionary there is nothing to write, and that is no error.
  PaymentDatabase::NewUpdate()->UpdatePayment(db_.Descriptor(), id, nullptr);
}

}  // namespace
}  // namespace tallo
