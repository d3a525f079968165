#include "intake/internal/statement_text.h"

#include "platform/formatter.h"
#include "platform/whole_number.h"

namespace tallo::intake {

std::string SqlNumber(const Variant& value, std::string_view source) {
  return std::to_string(WholeNumber(value, std::string(source)));
}

std::string SqlNumber(int32_t value) { return std::to_string(value); }

std::string DayText(const Date& date) { return Formatter::FormatDate(Variant(date), "YYYYMMDD"); }

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

namespace {

// The statement that derives notices of one kind from the statement lines: receipts from credit
// amounts, payments from debit amounts. A line yields a notice when its account's bank type is the one
// asked for, its amount is not 0, no notice of the same kind, account, amount, time and voucher number
// exists yet, and it is not older than the window: the day of the account's newest notice of this kind,
// less the interval in days (all lines when the account has none).
//
// The account is the one the line was stored under (its id), and the notice carries that account's
// number: the number the bank printed on the line may be spelt otherwise ("4405-0148-...") or even name
// another account, and the notice lists and the notices from the bank go by the account's own number.
// The kind belongs to the duplicate test because a debit that reverses a credit of the same amount at
// the same time is a payment of its own, not a copy of the receipt.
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
    "' as FNoticeType,FTransTime,b.FAcntNumber,a.FAcntName,a.FCreditAmt as FAmt,a.FBalance,a.FCurrency,"
    "a.FOppAcnt,a.FOppName,a.FOppBank,a.FBankBillNo,a.FExplanation,a.FTraceNo,0 FFlag",
    " Where a.FCreditAmt<>0",
    " And Not Exists(Select * From t_BK_Notice Where isnull(FAcntNumber,'')=isnull(b.FAcntNumber,'') And "
    "FNoticeType='REC' And FAmt=a.FCreditAmt And FTransTime=a.FTransTime And "
    "ISNULL(FBankBillNo,'')=ISNULL(a.FBankBillNo,''))",
    ",'1900-01-01') From t_BK_Notice Where FAcntNumber=b.FAcntNumber and FNoticeType='REC'),120) ",
};

constexpr DerivedKind kPayments{
    " Insert Into t_BK_Notice(FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FBalance,FCurrency,"
    "FOppAcnt,FOppName,FOppBank,FBankBillNo,FExplanation,FTraceNo,FFlag)",
    "PAY",
    "' as FNoticeType,FTransTime,b.FAcntNumber,a.FAcntName,a.FDebitAmt as FAmt,a.FBalance,a.FCurrency,"
    "a.FOppAcnt,a.FOppName,a.FOppBank,a.FBankBillNo,a.FExplanation,a.FTraceNo,0 FFlag",
    " Where a.FDebitAmt<>0",
    " And Not Exists(Select * From t_BK_Notice Where isnull(FAcntNumber,'')=isnull(b.FAcntNumber,'') And "
    "FNoticeType='PAY' And FAmt=a.FDebitAmt And FTransTime=a.FTransTime And "
    "ISNULL(FBankBillNo,'')=ISNULL(a.FBankBillNo,''))",
    ",'1900-01-01') From t_BK_Notice Where FAcntNumber=b.FAcntNumber and FNoticeType='PAY'),120) ",
};

}  // namespace

std::string NoticeDerivationStatement(bool receipts, int32_t bank_type, int32_t interval_days,
                                      std::string_view further_condition) {
  const DerivedKind& kind = receipts ? kReceipts : kPayments;
  const std::string interval = SqlNumber(interval_days);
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
  text += SqlNumber(bank_type);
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

}  // namespace tallo::intake
