// Update.SaveBankNotice, Update.CreateRecNoticeByBankDetail and Update.UpdateBankNoticeFlag: the arrival
// notices of t_BK_Notice. A notice comes from the bank (stored, replacing an earlier copy of it) or is
// derived from the stored statement lines (one receipt notice per credit line, one payment notice per
// debit line, each only once); the client marks the notices it has taken with a flag.
#include <memory>
#include <string>

#include "frame/c_parse.h"
#include "frame/globals.h"
#include "frame/update.h"
#include "intake/internal/delivery.h"
#include "intake/internal/notice_filter.h"
#include "intake/internal/statement_text.h"
#include "platform/error.h"
#include "platform/field.h"
#include "platform/recordset.h"
#include "platform/whole_number.h"
#include "sql/command_builder.h"

namespace tallo {

namespace {

using intake::FieldSpec;

constexpr MethodFrame kSaveBankNotice{VotePattern::C, "Tallo_Bank.Update.SaveBankNotice"};
// The source under which SaveBankNotice refuses a notice: the bare method name, as the bank front end
// has always received it.
constexpr std::string_view kNoticeRefusalSource = "SaveBankNotice";
constexpr MethodFrame kCreateRecNotice{VotePattern::C, "Tallo_Bank.Update.CreateRecNoticeByBankDetail"};
constexpr MethodFrame kUpdateBankNoticeFlag{VotePattern::C, "Tallo_Bank.Update.UpdateBankNoticeFlag"};

// The columns of t_BK_Notice that a notice from the bank carries, in the order of the table; the id and
// the flag take the table's defaults.
constexpr FieldSpec kNoticeFields[] = {
    {"FBankType", adtype::kInteger, 0, true},
    {"FNoticeType", adtype::kVarChar, 3, true},
    {"FSerialNumber", adtype::kVarChar, 20, false},
    {"FTransTime", adtype::kDBDate, 0, true},
    {"FAcntNumber", adtype::kVarChar, 200, true},
    {"FAcntName", adtype::kVarChar, 200, true},
    {"FAcntBank", adtype::kVarChar, 200, false},
    {"FAcntBankNo", adtype::kVarChar, 20, false},
    {"FAmt", adtype::kCurrency, 0, true},
    {"FBalance", adtype::kCurrency, 0, false},
    {"FCurrency", adtype::kVarChar, 3, true},
    {"FOppAcnt", adtype::kVarChar, 200, false},
    {"FOppName", adtype::kVarChar, 200, false},
    {"FOppBank", adtype::kVarChar, 200, false},
    {"FOppBankNo", adtype::kVarChar, 20, false},
    {"FBankBillNo", adtype::kVarChar, 100, false},
    {"FExplanation", adtype::kVarChar, 400, false},
    {"FTraceNo", adtype::kVarChar, 100, false},
    {"FRtnDesc", adtype::kVarChar, 200, false},
    {"FRtnFlag", adtype::kVarChar, 3, false},
    {"FSubmitState", adtype::kVarChar, 12, false},
};

// The statement that derives notices of one kind from the statement lines: receipts from credit
// amounts, payments from debit amounts. A line yields a notice when its account's bank type is the one
// asked for, its amount is not 0, no notice of the same account, amount, time and voucher number exists
// yet, and it is not older than the window: the day of the account's newest notice of this kind, less
// the interval in days (all lines when the account has none).
struct DerivedKind {
  std::string_view insert;
  std::string_view type;
  std::string_view amount_list;
  std::string_view first_condition;
  std::string_view duplicate_test;
  std::string_view window_end;
};

constexpr DerivedKind kReceipts{
    "Insert Into t_BK_Notice(FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FBalance,FCurrency,"
    "FOppAcnt,FOppName,FOppBank,FBankBillNo,FExplanation,FTraceNo,FFlag)",
    "REC",
    "' as FNoticeType,FTransTime,a.FAcntNumber,a.FAcntName,a.FCreditAmt as FAmt,a.FBalance,a.FCurrency,"
    "a.FOppAcnt,a.FOppName,a.FOppBank,a.FBankBillNo,a.FExplanation,a.FTraceNo,0 FFlag",
    " Where a.FCreditAmt<>0",
    " And Not Exists(Select * From t_BK_Notice Where isnull(FAcntNumber,'')=isnull(a.FAcntNumber,'') And "
    "FAmt=a.FCreditAmt And FTransTime=a.FTransTime And ISNULL(FBankBillNo,'')=ISNULL(a.FBankBillNo,''))",
    ",'1900-01-01') From t_BK_Notice Where FAcntNumber=a.FAcntNumber and FNoticeType='REC'),120) ",
};

constexpr DerivedKind kPayments{
    " Insert Into t_BK_Notice(FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FBalance,FCurrency,"
    "FOppAcnt,FOppName,FOppBank,FBankBillNo,FExplanation,FTraceNo,FFlag)",
    "PAY",
    "' as FNoticeType,FTransTime,a.FAcntNumber,a.FAcntName,a.FDebitAmt as FAmt,a.FBalance,a.FCurrency,"
    "a.FOppAcnt,a.FOppName,a.FOppBank,a.FBankBillNo,a.FExplanation,a.FTraceNo,0 FFlag",
    " Where a.FDebitAmt<>0",
    " And Not Exists(Select * From t_BK_Notice Where isnull(FAcntNumber,'')=isnull(a.FAcntNumber,'') And "
    "FAmt=a.FDebitAmt And FTransTime=a.FTransTime And ISNULL(FBankBillNo,'')=ISNULL(a.FBankBillNo,''))",
    ",'1900-01-01') From t_BK_Notice Where FAcntNumber=a.FAcntNumber and FNoticeType='PAY'),120) ",
};

std::string DerivationStatement(const DerivedKind& kind, int32_t bank_type, const std::string& interval,
                                const std::string& further_condition) {
  std::string text;
  text.reserve(1024 + further_condition.size());
  text += kind.insert;
  text += " Select c.FID as FBankType,'";
  text += kind.type;
  text += kind.amount_list;
  text += " From t_BK_Detail a";
  text += " Left Join t_BK_Acnt b on a.FAcntID=b.FItemID";
  text += " Left Join t_SubMessage c ON b.FBankTypeID=c.FInterID";
  text += kind.first_condition;
  text += " And c.FID='";
  text += intake::SqlNumber(bank_type);
  text += "'";
  text += kind.duplicate_test;
  text += " And a.FTransTime>=Convert(char(10),(Select ISNull(Max(FTransTime)-";
  text += interval;
  text += kind.window_end;
  // The caller's condition is one checked search condition; the parentheses keep an OR inside it from
  // binding looser than the statement's own conditions (which would let other banks' lines through).
  if (!further_condition.empty()) {
    text += " And (";
    text += further_condition;
    text += ")";
  }
  return text;
}

// The condition that finds the stored copies of a notice among those of its bank type and type: the
// same trace number or the same serial number. A number the notice does not carry identifies nothing,
// so stored notices that merely lack it too are not its copies; a notice with neither has no copy.
std::string CopyCondition(const std::string& trace_no, const std::string& serial_number) {
  const bool by_trace = !intake::IsBlank(trace_no);
  const bool by_serial = !intake::IsBlank(serial_number);
  if (by_trace && by_serial) {
    return " And (FTraceNo=" + StringLiteral(trace_no) + " Or FSerialNumber=" + StringLiteral(serial_number) +
           ")";
  }
  if (by_trace) return " And FTraceNo=" + StringLiteral(trace_no);
  if (by_serial) return " And FSerialNumber=" + StringLiteral(serial_number);
  return {};
}

}  // namespace

void Update::SaveBankNotice(std::string_view sDsn, const std::shared_ptr<Dictionary>& dicData) {
  RunMethod(kSaveBankNotice, sDsn, [&](MethodScope& call) {
    const std::string language = call.Parser().LanguageID();
    const Dictionary& notice = intake::Require(dicData, kSaveBankNotice.source);
    const std::string number = ToText(notice.Value("FAcntNumber"));

    Connection& connection = call.Connection();
    std::shared_ptr<Recordset> account = intake::FindAccount(connection, "FReadOnly", number);
    const char* refusal = nullptr;
    if (!account) {
      refusal = "付款账号 %1 不存在！";
    } else {
      const Variant read_only = account->Fields("FReadOnly").Value();
      if (!read_only.IsMissing() && ToI4(read_only) == 1) refusal = "账号 %1 设置了只读属性，不能获取到账通知！";
    }
    if (refusal) {
      throw Error(errors::kInvalidProcedureCall, std::string(kNoticeRefusalSource),
                  Globals::FormatMessage(language, refusal, {Variant(number)}));
    }

    const std::string bank_type = intake::SqlNumber(notice.Value("FBankType"), kNoticeRefusalSource);
    const std::string notice_type = ToText(notice.Value("FNoticeType"));
    const std::string copies = CopyCondition(TextOrEmpty(notice.GetValue("FTraceNo", Variant(""))),
                                             TextOrEmpty(notice.GetValue("FSerialNumber", Variant(""))));
    if (!copies.empty()) {
      connection.Execute("Delete From t_BK_Notice Where FBankType=" + bank_type +
                         " And FNoticeType=" + StringLiteral(notice_type) + copies);
    }

    CommandBuilder builder;
    builder.InitClassDataEnv(data_source());
    builder.Create("t_BK_Notice", dicData, call.ConnectionRef());
    intake::DescribeFields(builder, kNoticeFields);
    builder.ExecInsert();
  });
}

void Update::CreateRecNoticeByBankDetail(std::string_view sDsn, int32_t lngBankType,
                                         const std::shared_ptr<Dictionary>& dctFilter) {
  RunMethod(kCreateRecNotice, sDsn, [&](MethodScope& call) {
    int32_t interval = 0;
    std::string further_condition;
    if (dctFilter) {
      interval = WholeNumber(dctFilter->GetValue("FDateInterval", Variant(0)), std::string(kCreateRecNotice.source));
      further_condition = TextOrEmpty(dctFilter->GetValue("FilterSQL", Variant("")));
    }
    // A negative interval would put "--" into the statement and comment its tail out.
    if (interval < 0) {
      throw Error(errors::kInvalidProcedureCall, std::string(kCreateRecNotice.source),
                  "FDateInterval must be 0 or more, not " + std::to_string(interval));
    }
    Connection& connection = call.Connection();
    if (!further_condition.empty()) {
      intake::CheckNoticeFilter(connection, further_condition, kCreateRecNotice.source);
    }
    const std::string days = intake::SqlNumber(interval);
    // Receipts first, so that the payments' duplicate test already sees the receipt notices of this call.
    connection.Execute(DerivationStatement(kReceipts, lngBankType, days, further_condition));
    connection.Execute(DerivationStatement(kPayments, lngBankType, days, further_condition));
  });
}

void Update::UpdateBankNoticeFlag(std::string_view sDsn, std::string_view lngInterID, int32_t Flag) {
  RunMethod(kUpdateBankNoticeFlag, sDsn, [&](MethodScope& call) {
    const std::string id = intake::SqlNumber(Variant(lngInterID), kUpdateBankNoticeFlag.source);
    call.Connection().Execute("Update t_BK_Notice Set FFlag=" + intake::SqlNumber(Flag) + " Where FInterID=" + id);
  });
}

}  // namespace tallo
