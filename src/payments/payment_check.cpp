// Update.Check, Update.BatchCheck and Update.CancelPayment: the check and uncheck of payment orders by
// a second user, and the deletion of an order before it reaches the bank.
#include <memory>
#include <string>

#include "frame/c_parse.h"
#include "frame/globals.h"
#include "frame/update.h"
#include "model/payment_state.h"
#include "payments/internal/check_payment.h"
#include "payments/internal/statement_text.h"
#include "platform/error.h"
#include "platform/recordset.h"
#include "platform/utility.h"

namespace tallo {

namespace {

constexpr AccessRight kCheckRight{4121, 1, 2, "Tallo_Bank.Update.Check"};
constexpr MethodFrame kCheck{VotePattern::C, "Tallo_Bank.Update.Check", kCheckRight};
constexpr MethodFrame kBatchCheck{VotePattern::C, "Tallo_Bank.Update.BatchCheck", kCheckRight};
constexpr MethodFrame kCancelPayment{VotePattern::C, "Tallo_Bank.Update.CancelPayment"};

}  // namespace

void Update::Check(std::string_view sDsn, int32_t PaymentID, int32_t CheckStatus) {
  RunMethod(kCheck, sDsn, [&](MethodScope& call) {
    payments::internal::CheckPayment(call, Globals::GetCurrentUserId(call.DataSource()), PaymentID, CheckStatus);
  });
}

std::shared_ptr<Vector> Update::BatchCheck(std::string_view sDsn, const std::shared_ptr<Vector>& PaymentID,
                                           int32_t CheckStatus) {
  return RunMethod(kBatchCheck, sDsn, [&](MethodScope& call) {
    const int32_t checker_id = Globals::GetCurrentUserId(call.DataSource());
    const std::string language = call.Parser().LanguageID();
    auto results = std::make_shared<Vector>();
    // Without a list there is nothing to count and no item to read: the one answer is the error of
    // the missing object, as a loop over the unset list would report it.
    if (!PaymentID) {
      results->Add(Variant(std::string(StandardDescription(errors::kObjectNotSet))));
      return results;
    }
    // A refused order becomes its answer and the run goes on; what the others changed stays in the
    // call's transaction.
    for (const Variant& item : PaymentID->Items()) {
      try {
        const int32_t id = payments::internal::WholeNumber(item);
        payments::internal::CheckPayment(call, checker_id, id, CheckStatus);
        results->Add(Variant(Globals::FormatMessage(
            language, CheckStatus == 0 ? "付款单%1反审核成功!" : "付款单%1审核成功!", {Variant(id)})));
      } catch (const Error& refused) {
        results->Add(Variant(refused.description()));
      }
    }
    return results;
  });
}

bool Update::CancelPayment(std::string_view sDsn, int32_t PaymentID) {
  return RunMethod(kCancelPayment, sDsn, [&](MethodScope& call) {
    const std::string language = call.Parser().LanguageID();
    auto refuse = [&](std::string_view message, const Variant& id) {
      throw Error(errors::kInvalidProcedureCall, std::string(kCancelPayment.source),
                  Globals::FormatMessage(language, message, {id}));
    };
    std::shared_ptr<Recordset> order = call.Connection().Execute(
        "Select FBankType=s.FID,a.FInterID,a.FCheckerID,a.FSubmitState"
        " From t_BK_Payment a"
        " Left Join t_BK_Acnt b on a.FPayAcntID=b.FItemID"
        " Left Join t_Submessage s ON b.FBankTypeID=s.FInterID"
        " Where a.FInterID=" +
        std::to_string(PaymentID));
    if (order->RecordCount() == 0) refuse("银行付款单%1不存在！", Variant(PaymentID));

    const bool checking_on = !payments::internal::SwitchIsOff(call.DataSource(), "BankPayCheck", 1);
    const int32_t checker = ToI4(Utility::ValueOrDefault(order->Fields("FCheckerID").Value(), Variant(0)));
    if (checker > 0 && checking_on) refuse("银行付款单%1已经审核，不能撤销！", order->Fields("FInterID").Value());
    if (!model::IsNotSubmitted(order->Fields("FSubmitState").Value())) {
      refuse("银行付款单%1已经提交银行，不能撤销！", Variant(PaymentID));
    }
    call.Connection().Execute("Delete From t_BK_Payment Where FInterID = " + std::to_string(PaymentID));
    return true;
  });
}

}  // namespace tallo
