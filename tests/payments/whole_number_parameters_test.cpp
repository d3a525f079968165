// Every whole number a method takes (ids, statuses, bank types, flags: as parameters, as items of its
// dictionaries and vectors, and as the integer fields it writes) refuses a value that is not exactly a
// whole number, before anything runs. The calls go the way the command line and the network host make
// them: JSON parsed for the wire, bound through the method table, invoked on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/method_call.h"
#include "host/method_table.h"
#include "payments/payment_database.h"
#include "platform/wire_encoding.h"

namespace tallo {
namespace {

using json = nlohmann::ordered_json;
using testing_support::PaymentDatabase;
using testing_support::Row;

// How a site reads its value, which decides the error a bad value gets.
enum class Site {
  kParameter,  // a whole-number parameter, refused when the host binds it
  kTextId,     // a text parameter the method reads as an id (a missing text is refused by the binding)
  kItem,       // an entry of a dictionary or vector the method reads as an id
  kField,      // a required integer field the command builder writes
};

struct Bad {
  const char* json;
  bool out_of_range;
};

// The bad values of every site: fractions in every form, no value, no number, and 2^31.
const Bad kBadValues[] = {
    {"1.5", false}, {R"("2.6")", false}, {"0.5", false}, {R"("1.00000000000000001")", false}, {R"("")", false},
    {"null", false}, {R"("abc")", false}, {"2147483648", true},
};

int32_t Expected(Site site, const Bad& bad) {
  const bool null = std::string(bad.json) == "null";
  switch (site) {
    case Site::kParameter:
    case Site::kItem: return bad.out_of_range ? errors::kOverflow : errors::kTypeMismatch;
    case Site::kTextId:
      if (null) return errors::kInvalidProcedureCall;
      return bad.out_of_range ? errors::kOverflow : errors::kTypeMismatch;
    case Site::kField:
      if (null) return errors::kRequiredValueMissing;
      return bad.out_of_range ? errors::kConversionOverflow : errors::kCannotConvert;
  }
  return 0;
}

class WholeNumberParametersTest : public ::testing::Test {
 protected:
  WholeNumberParametersTest() : db_("whole_number_parameters") {
    host::RegisterCallables();
    // Orders 1 and 2, both open to every change, and a notice: a fraction rounded to either would show.
    first_ = db_.AddOrder("", "", 2, 1);
    second_ = db_.AddOrder("", "", 2, 1);
    db_.Exec(
        "Insert Into t_BK_Notice (FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FCurrency)"
        " Values (200,'RD','2024-03-10 15:30:00','110902345610201','x',5,'CNY')");
  }

  // Every row the methods could change, in a form that compares.
  std::string Snapshot() const {
    std::string all;
    for (const char* table : {"t_BK_Payment", "t_BK_Notice", "t_BK_Log", "t_Log", "t_BK_Detail"}) {
      for (const Row& row : db_.Rows(std::string("SELECT * FROM ") + table)) {
        for (const Variant& value : row) all += ToWire(value).dump() + ",";
        all += "\n";
      }
    }
    return all;
  }

  // The error of the call `method` with `parameters`, raised by the binding or by the method; a test
  // failure when the call succeeds.
  Error Refusal(const std::string& method, const std::string& parameters) {
    const host::MethodEntry* entry = host::FindMethod("Tallo_Bank." + method);
    if (!entry) {
      ADD_FAILURE() << "no method " << method;
      return Error(0, "", "");
    }
    try {
      std::vector<Variant> arguments = host::BindArguments(*entry, ParseWire(parameters, 64));
      host::InvokeOnWire(*entry, db_.Descriptor(1), arguments);
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "accepted";
    return Error(0, "", "");
  }

  PaymentDatabase db_;
  int32_t first_ = 0, second_ = 0;
};

TEST_F(WholeNumberParametersTest, EveryMethodRefusesAValueThatIsNoWholeNumberAndRunsNothing) {
  ASSERT_EQ(first_, 1);
  ASSERT_EQ(second_, 2);
  // A new order but for its paying account.
  const std::string order = R"("FPayAcntNumber":"P","FRecAcntNumber":"R","FRecBank":"B","FRecBranch":"Br",)"
                            R"("FRecName":"N","FAmt":"10","FCurrency":"CNY","FPreparerID":2)";
  const std::string notice = R"("FNoticeType":"RD","FTransTime":{"$date":"2024-03-11T00:00:00.000"},)"
                             R"("FAcntNumber":"110902345610201","FAcntName":"x","FAmt":"5","FCurrency":"CNY")";
  // The value goes where "@" stands.
  const struct {
    const char* method;
    std::string parameters;
    Site site;
  } sites[] = {
      {"Info.GetPaymentDetail", R"({"PaymentID":@})", Site::kParameter},
      {"Info.VerifyPayment", R"({"PaymentID":@})", Site::kParameter},
      {"Info.GetBankNotice", R"({"lngBankType":@,"strNoticeType":"RD"})", Site::kParameter},
      {"Info.GetMaxNoticeDate", R"({"lngBankType":@,"AcntNumber":"110902345610201"})", Site::kParameter},
      {"Update.CreateRecNoticeByBankDetail", R"({"lngBankType":@})", Site::kParameter},
      {"Update.CreateRecNoticeByBankDetail", R"({"lngBankType":200,"dctFilter":{"FDateInterval":@}})", Site::kItem},
      {"Update.UpdateBankNoticeFlag", R"({"lngInterID":"1","Flag":@})", Site::kParameter},
      {"Update.UpdateBankNoticeFlag", R"({"lngInterID":@,"Flag":1})", Site::kTextId},
      {"Update.SaveBankNotice", "{\"dicData\":{\"FBankType\":@," + notice + "}}", Site::kItem},
      {"Update.Check", R"({"PaymentID":@})", Site::kParameter},
      {"Update.Check", R"({"PaymentID":1,"CheckStatus":@})", Site::kParameter},
      {"Update.BatchCheck", R"({"PaymentID":[1,@]})", Site::kItem},
      {"Update.BatchCheck", R"({"PaymentID":[1],"CheckStatus":@})", Site::kParameter},
      {"Update.Create", R"({"Properties":{"FPayAcntID":1,)" + order + R"(,"FSource":"S","FSourceID":@}})",
       Site::kItem},
      {"Update.Create", R"({"Properties":{"FPayAcntID":@,)" + order + "}}", Site::kField},
      {"Update.Update", R"({"InterID":@,"Properties":{"FRecName":"x"}})", Site::kParameter},
      {"Update.Update", R"({"InterID":1,"Properties":{"FPayAcntID":@}})", Site::kField},
      {"Update.CancelPayment", R"({"PaymentID":@})", Site::kParameter},
      {"Update.UpdatePayState", R"({"InterID":@,"SubmitState":"BK201"})", Site::kParameter},
      {"Update.UpdatePayState", R"({"InterID":1,"SubmiterID":@})", Site::kParameter},
      {"Update.WriteSubmitLog", R"({"lngBankType":@,"strOptType":"S","strData":"d","lngPaymentID":"1"})",
       Site::kParameter},
      {"Update.WriteSubmitLog", R"({"lngBankType":200,"strOptType":"S","strData":"d","lngPaymentID":@})",
       Site::kTextId},
      {"Update.SyncPaymentState", R"({"lngBankType":@})", Site::kParameter},
      {"Update.BatchDelete", R"({"vctPaymentID":[1,@]})", Site::kItem},
      {"Update.CancelPaymentList", R"({"vctData":[1,@]})", Site::kItem},
      {"Update.SubmitPaymentListLog", R"({"vctData":[{"FInterID":1},{"FInterID":@}]})", Site::kItem},
      {"Update.BatchModifyState", R"({"dictParam":{"FInterID":@,"FSubmitState":"BK201"}})", Site::kItem},
  };
  const std::string before = Snapshot();
  for (const auto& site : sites) {
    for (const Bad& bad : kBadValues) {
      std::string parameters = site.parameters;
      parameters.replace(parameters.find('@'), 1, bad.json);
      SCOPED_TRACE(std::string(site.method) + " " + parameters);
      const Error e = Refusal(site.method, parameters);
      EXPECT_EQ(e.number(), Expected(site.site, bad)) << e.description();
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(WholeNumberParametersTest, WholeNumbersInOtherFormsStillNameTheirOrder) {
  // "2", 2.0 and " 2.00 " are order 2, as 2 is.
  for (const char* id : {R"("2")", "2.0", R"(" 2.00 ")"}) {
    SCOPED_TRACE(id);
    const host::MethodEntry* entry = host::FindMethod("Tallo_Bank.Info.GetPaymentDetail");
    ASSERT_NE(entry, nullptr);
    std::vector<Variant> arguments = host::BindArguments(*entry, ParseWire(std::string("[") + id + "]", 64));
    EXPECT_EQ(arguments[0], Variant(int32_t{2}));
  }
  const host::MethodEntry* state = host::FindMethod("Tallo_Bank.Update.UpdatePayState");
  ASSERT_NE(state, nullptr);
  std::vector<Variant> arguments = host::BindArguments(*state, ParseWire(R"([" 2.00 ","P-9","BK201",3.0])", 64));
  host::InvokeOnWire(*state, db_.Descriptor(1), arguments);
  EXPECT_EQ(db_.Rows("SELECT FInterID,FSubmitState,FSubmiterID FROM t_BK_Payment WHERE FSubmitState Is Not Null"),
            (std::vector<Row>{{Variant(2), Variant("BK201"), Variant(3)}}));
}

}  // namespace
}  // namespace tallo
