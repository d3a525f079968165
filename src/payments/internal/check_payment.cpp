#include "payments/internal/check_payment.h"

#include <memory>
#include <string>
#include <vector>

#include "frame/c_data_source.h"
#include "frame/c_parse.h"
#include "frame/globals.h"
#include "model/payment_state.h"
#include "platform/error.h"
#include "platform/recordset.h"
#include "platform/utility.h"

namespace tallo::payments::internal {

namespace {

constexpr std::string_view kProfileCategory = "SC";
constexpr int32_t kNoUser = -5;

// The rules of an order are reported under the short source "Check"; only the switch that turns
// checking off names the routine in full.
constexpr std::string_view kRuleSource = "Check";
constexpr std::string_view kSwitchSource = "Tallo_Bank.Update.CheckPayment";

[[noreturn]] void Refuse(std::string_view source, std::string_view language, std::string_view message,
                         int32_t inter_id) {
  throw Error(errors::kInvalidProcedureCall, std::string(source),
              Globals::FormatMessage(language, message, {Variant(inter_id)}));
}

}  // namespace

bool SwitchIsOff(const CDataSource& data_source, std::string_view key, int32_t default_value) {
  const Variant value = Globals::GetProfileValue(data_source, key, kProfileCategory, Variant(default_value));
  return ToR8(value) == 0;
}

bool CheckPayment(MethodScope& call, int32_t checker_id, int32_t inter_id, int32_t check_status) {
  const CDataSource& data_source = call.DataSource();
  const std::string language = call.Parser().LanguageID();

  if (SwitchIsOff(data_source, "BankPayCheck", 1)) {
    throw Error(errors::kInvalidProcedureCall, std::string(kSwitchSource),
                Globals::LoadMessage("没有选择系统参数：银企互联－银行付款单需要审核，单据不需要审核。", language));
  }

  // The bank type is selected with the order, as the screens that share this statement expect; no
  // rule below reads it.
  std::shared_ptr<Recordset> order = call.Connection().Execute(
      "Select FBankType=s.FID,a.*"
      " From t_BK_Payment a"
      " Left Join t_BK_Acnt b on a.FPayAcntID=b.FItemID"
      " Left Join t_Submessage s ON b.FBankTypeID=s.FInterID"
      " Where a.FInterID=" +
      std::to_string(inter_id));
  if (order->RecordCount() == 0) Refuse(kRuleSource, language, "单据%1不存在或已被删除！", inter_id);

  if (check_status == 0) {
    const int32_t checker = ToI4(Utility::ValueOrDefault(order->Fields("FCheckerID").Value(), Variant(kNoUser)));
    if (checker < 0) Refuse(kRuleSource, language, "付款单%1未审核，不能进行反审核！", inter_id);
    if (!model::IsNotSubmitted(order->Fields("FSubmitState").Value())) {
      Refuse(kRuleSource, language, "付款单%1已提交银行，不能进行反审核！", inter_id);
    }
    if (checker_id != checker) Refuse(kRuleSource, language, "只有原审核人才能对付款单%1进行反审核操作！", inter_id);
    call.Connection().Execute("Update t_BK_Payment Set FCheckerID=-5,FCheckTime=Null Where FInterID=" +
                              std::to_string(inter_id));
  } else if (check_status == 1) {
    const int32_t checker = ToI4(Utility::ValueOrDefault(order->Fields("FCheckerID").Value(), Variant(0)));
    if (checker > 0) Refuse(kRuleSource, language, "付款单%1已审核，不能再次审核！", inter_id);
    const bool own_order_allowed = !SwitchIsOff(data_source, "BankPayCheckOne", 0);
    const Variant preparer = order->Fields("FPreparerID").Value();
    // A Null preparer is no user, so nobody is its preparer.
    if (!preparer.IsNull() && ToI4(preparer) == checker_id && !own_order_allowed) {
      Refuse(kRuleSource, language, "付款单%1的审核人与业务系统提交人不能为同一人！", inter_id);
    }
    call.Connection().Execute("Update t_BK_Payment Set FCheckTime=GetDate(),FCheckerID=" + std::to_string(checker_id) +
                              " Where FInterID=" + std::to_string(inter_id));
  }

  Globals::WriteOperationLog(data_source, "WB00004", 5,
                             Globals::LoadMessage("付款单审核:", language) + std::to_string(inter_id), "", "");
  return true;
}

}  // namespace tallo::payments::internal
