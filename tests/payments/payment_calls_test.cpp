// The payment-document methods called the way `tallo-bank call` calls them: by qualified name, with
// parameters in the wire encoding (dictionaries as JSON objects, vectors as arrays), results and in/out
// parameters printed in the wire encoding, and errors as the wire's error object. One order goes
// through its whole life, one call after the other, on one database.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/call_command.h"
#include "payments/payment_database.h"

namespace tallo {
namespace {

using json = nlohmann::ordered_json;
using testing_support::PaymentDatabase;

class PaymentCallsTest : public ::testing::Test {
 protected:
  PaymentCallsTest() : db_("payment_calls") {}

  // The printed line of one call by `user`, parsed.
  json Call(std::string_view method, const json& parameters, int user = 1, std::string_view language = "chs") {
    host::CallOptions options;
    options.dsn = db_.Descriptor(user, language);
    options.method = "Tallo_Bank.Update." + std::string(method);
    options.parameters = parameters.dump();
    std::ostringstream out, err;
    const int code = host::RunCallCommand(options, out, err);
    EXPECT_NE(code, host::kCallUsageError) << err.str();
    return json::parse(out.str());
  }

  PaymentDatabase db_;
};

TEST_F(PaymentCallsTest, AnOrderThroughItsLifeInTheWireEncoding) {
  const json properties = {{"FPayAcntID", 2},
                           {"FPayAcntNumber", "110902345610201"},
                           {"FRecAcntNumber", "R-1"},
                           {"FRecBank", "Bank"},
                           {"FRecBranch", "Branch"},
                           {"FRecName", "Payee"},
                           {"FAmt", "100.50"},
                           {"FCurrency", "CNY"},
                           {"FPreparerID", 2},
                           {"FSource", "SCPaySett"},
                           {"FSourceID", 41},
                           {"FBookingTime", {{"$date", "2024-03-12T00:00:00.000"}}}};
  const json created = Call("Create", {{"Properties", properties}});
  ASSERT_TRUE(created["result"].is_number_integer()) << created.dump();
  const int id = created["result"];
  EXPECT_EQ(db_.Scalar("SELECT FAmt FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)),
            Variant(Currency::FromScaled(1005000)));

  // A refusal comes back as the error object.
  const json duplicate = Call("Create", json::array({properties}), 1, "en");
  EXPECT_EQ(duplicate["error"]["number"], 5);
  EXPECT_EQ(duplicate["error"]["source"], "Tallo_Bank.Update.Create");
  EXPECT_EQ(duplicate["error"]["description"],
            "Bank payment order " + std::to_string(id) + " already exists and cannot be generated again!");

  EXPECT_EQ(Call("Update", {id, {{"FRecName", "New payee"}}}), json({{"result", nullptr}}));
  EXPECT_EQ(Call("Check", {{"PaymentID", id}}, 3), json({{"result", nullptr}}));
  EXPECT_EQ(Call("BatchCheck", {{"PaymentID", {id, 999}}, {"CheckStatus", 0}}, 3),
            json({{"result", {"付款单" + std::to_string(id) + "反审核成功!", "单据999不存在或已被删除！"}}}));

  const json state = Call("UpdatePayState", {{"InterID", id}, {"SubmitState", "TRANSACTION_FAILURE"}, {"SubmiterID", 3}});
  EXPECT_EQ(state["out"], json({{"PackageID", ""}, {"SubmitState", "TRANSACTION_FAILURE"}, {"SubmiterID", 3},
                                {"ReturnMessage", ""}}));
  EXPECT_EQ(Call("WriteSubmitLog", {200, "SUBMIT", "data", std::to_string(id)}), json({{"result", nullptr}}));
  EXPECT_EQ(db_.Count("t_BK_Log"), 1);

  const json logged = Call("SubmitPaymentListLog", {{"vctData", {{{"FInterID", id}}}}});
  const json& rows = logged["result"]["$recordset"]["rows"];
  ASSERT_EQ(rows.size(), 1u) << logged.dump();
  EXPECT_EQ(rows[0][0], id);
  EXPECT_EQ(rows[0][2], 2);
  EXPECT_EQ(rows[0][3], "TRANSACTION_FAILURE");

  const json withdrawn = Call("CancelPaymentList", {{"vctData", {id}}});
  EXPECT_EQ(withdrawn["result"]["$recordset"]["rows"][0][2], 3);
  EXPECT_EQ(Call("CancelPaymentList", {{"vctData", json::array()}}), json({{"result", {{"$nothing", true}}}}));

  EXPECT_EQ(Call("BatchModifyState", {{{"FInterID", id}, {"FSubmitState", "TRANSACTION_FAILURE"}}}),
            json({{"result", {{"$empty", true}}}}));
  EXPECT_EQ(Call("SyncPaymentState", {200}), json({{"result", nullptr}}));
  EXPECT_EQ(Call("BatchDelete", {{"vctPaymentID", {id}}}), json({{"result", {{"$recordset", {{"closed", true}}}}}}));
  EXPECT_EQ(db_.Count("t_BK_Payment"), 0);

  const json gone = Call("CancelPayment", {id});
  EXPECT_EQ(gone["error"]["description"], "银行付款单" + std::to_string(id) + "不存在！");
  const int second = Call("Create", {{"Properties", properties}})["result"];
  EXPECT_EQ(Call("CancelPayment", {second}), json({{"result", true}}));
}

}  // namespace
}  // namespace tallo
