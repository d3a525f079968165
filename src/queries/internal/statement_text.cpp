#include "queries/internal/statement_text.h"

#include "platform/error.h"
#include "platform/formatter.h"
#include "platform/whole_number.h"

namespace tallo::queries::internal {

namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;
constexpr std::string_view kLineBreak = "\r\n";

// Lines of a batch, each ended by a line break.
class ScriptLines {
 public:
  void Line(std::string_view text) {
    text_ += text;
    text_ += kLineBreak;
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// The filter's date under `key`, 1900-01-01 when it has none.
Date FilterDate(const Dictionary& filter, std::string_view key) {
  static const Date kDefault = Date::FromParts({1900, 1, 1});
  return ToDate(filter.GetValue(key, Variant(kDefault)));
}

}  // namespace

const Dictionary& RequiredFilter(const std::shared_ptr<Dictionary>& filter) {
  if (!filter) RaiseRuntimeError(errors::kObjectNotSet);
  return *filter;
}

std::shared_ptr<Vector> RequiredVector(const Variant& value) {
  if (!value.IsObject()) RaiseRuntimeError(errors::kTypeMismatch);
  if (value.IsNothing()) RaiseRuntimeError(errors::kObjectNotSet);
  std::shared_ptr<Vector> vector = value.As<Vector>();
  if (!vector) RaiseRuntimeError(errors::kTypeMismatch);
  return vector;
}

std::string AccountList(const Vector& accounts) {
  std::string list = StringLiteral(ToText(accounts.Item(1)));
  for (int32_t i = 2; i <= accounts.Count(); ++i) {
    list.push_back(',');
    list += StringLiteral(ToText(accounts.Item(i)));
  }
  return list;
}

std::string AccountListCondition(std::string_view column, const Vector& accounts) {
  return std::string(column) + " In (" + AccountList(accounts) + ")";
}

std::string DayLiteral(const Date& date) { return StringLiteral(Formatter::FormatDate(Variant(date), "YYYY-MM-DD")); }


BalanceReportRequest ReadBalanceReportRequest(const Dictionary& filter, const Vector& accounts) {
  BalanceReportRequest request;
  const std::string account_list = AccountList(accounts);
  const Date start = FilterDate(filter, "StartDate");
  request.end_day = FilterDate(filter, "EndDate");
  // The end day counts whole, whatever time of day the filter gives it, as the statement-line query
  // counts it; its time must not reach into the following day.
  const Date range_end{request.end_day.DatePart().ms + kMillisecondsPerDay};

  const std::string framework_from = TextOrEmpty(filter.GetValue("FrameworkFrom", ""));
  const std::string framework_to = TextOrEmpty(filter.GetValue("FrameworkTo", ""));
  std::string& c = request.condition;
  if (!framework_from.empty()) c += "AND t_GR_FrameWork.FNumber>=" + StringLiteral(framework_from) + " \r\n";
  if (!framework_to.empty()) c += "AND t_GR_FrameWork.FNumber<=" + StringLiteral(framework_to) + " \r\n";
  c += "AND t_BK_Detail.FTransTime>=" + StringLiteral(start.ToDefaultText()) + " \r\n";
  c += "AND t_BK_Detail.FTransTime<" + StringLiteral(range_end.ToDefaultText()) + " \r\n";
  c += "AND t_BK_Acnt.FAcntNumber IN(" + account_list + ") \r\n";

  // Only the value 1 switches the two drops on (the Boolean True, -1, does not).
  request.drop_empty_lines = WholeNumber(filter.GetValue("NullNoShow", "0")) == 1;
  request.drop_zero_balances = WholeNumber(filter.GetValue("ZeroNoShow", "0")) == 1;
  request.bank_type_first = WholeNumber(filter.GetValue("GroupBy", "0")) != 0;
  return request;
}

std::string BalanceReportMainScript(const BalanceReportRequest& r) {
  ScriptLines s;
  s.Line(" IF OBJECT_ID('tempdb..#Data')<>0 DROP TABLE #Data");
  s.Line(" Create Table #Data( ");
  s.Line("   FID  int IDENTITY (1, 1) NOT NULL , ");
  s.Line("   FFrameworkNumber varchar(355),");
  s.Line("   FFrameworkName varchar(355),  ");
  s.Line("   FBankType int,  ");
  s.Line("   FBankTypeName varchar(355),");
  s.Line("   FAcntNumber varchar(355),");
  s.Line("   FAcntName varchar(355),");
  s.Line("   FCreditAmt Decimal(28,10),");
  s.Line("   FDebitAmt Decimal(28,10),");
  s.Line("   FEndBalance Decimal(28,10),");
  s.Line("   FSumSort smallint,");
  s.Line("   FTypeID smallint");
  s.Line("   )");
  // Every statement line of the listed accounts in the range, as a working row with balance 0. A line
  // counts for the account it was stored under (its id), whatever number the bank printed on it.
  s.Line("INSERT INTO #Data(FFrameworkNumber,FFrameworkName,FBankType,FBankTypeName,FAcntNumber,FAcntName,");
  s.Line("FCreditAmt,FDebitAmt,FEndBalance,FSumSort,FTypeID)");
  s.Line("SELECT t_GR_FrameWork.FNumber AS FFrameworkNumber,t_GR_FrameWork.FName AS FFrameworkName,");
  s.Line("t_SubMessage.FID as FBankType,t_SubMessage.FName AS FBankTypeName,t_BK_Acnt.FAcntNumber AS FAcntNumber,");
  s.Line("t_BK_Acnt.FAcntName AS FAcntName,t_BK_Detail.FCreditAmt AS FCreditAmt,t_BK_Detail.FDebitAmt AS FDebitAmt,0,0,1");
  s.Line("FROM t_BK_Detail");
  s.Line("INNER JOIN t_BK_Acnt ON t_BK_Detail.FAcntID=t_BK_Acnt.FItemID");
  s.Line("LEFT JOIN t_GR_FrameWork ON t_BK_Acnt.FFrameWork=t_GR_FrameWork.FFrameWorkID");
  s.Line("LEFT JOIN t_SubMessage ON t_BK_Acnt.FBankTypeID=t_SubMessage.FInterID");
  s.Line("WHERE 1=1 " + r.condition);
  if (r.drop_empty_lines) s.Line("DELETE FROM #Data WHERE FCreditAmt=0 AND FDebitAmt=0 ");
  // Each working row takes its account's balance of the end day (0 without one).
  s.Line("UPDATE t1 SET t1.FEndBalance=t2.FBalance ");
  s.Line("FROM #Data t1 INNER JOIN t_bk_balance t2 ON t1.FAcntNumber=t2.FAcntNumber");
  s.Line("WHERE Convert(char(8),t2.FDate,112)=" + StringLiteral(Formatter::FormatDate(Variant(r.end_day), "YYYYMMDD")) +
         " ");
  if (r.drop_zero_balances) s.Line("DELETE FROM #Data WHERE FEndBalance=0 ");
  // Sums per account, rolled up over the two grouping levels.
  s.Line("INSERT INTO #Data(FFrameworkNumber,FFrameworkName,FBankType,FBankTypeName,FAcntNumber,FAcntName,");
  s.Line("FCreditAmt,FDebitAmt,FEndBalance,FSumSort,FTypeID)");
  s.Line("SELECT FFrameworkNumber,MAX(FFrameworkName),");
  s.Line("FBankType,MAX(FBankTypeName),FAcntNumber,MAX(FAcntName),");
  s.Line("ISNULL(SUM(FCreditAmt),0),ISNULL(SUM(FDebitAmt),0),ISNULL(MAX(FEndBalance),0),");
  if (r.bank_type_first) {
    s.Line(" CASE WHEN Grouping(FBankType)=1 THEN 101 ");
    s.Line(" WHEN Grouping(FFrameworkNumber)=1 THEN 102 ");
  } else {
    s.Line(" CASE WHEN Grouping(FFrameworkNumber)=1 THEN 101 ");
    s.Line(" WHEN Grouping(FBankType)=1 THEN 102 ");
  }
  s.Line(" WHEN Grouping(FAcntNumber)=1 THEN 103 ELSE 0 END  ");
  s.Line(",2");
  s.Line("FROM #Data");
  s.Line("WHERE FTypeID=1");
  if (r.bank_type_first) {
    s.Line("Group By FBankType,FFrameworkNumber,FAcntNumber with rollup");
  } else {
    s.Line("Group By FFrameworkNumber,FBankType,FAcntNumber with rollup");
  }
  s.Line("DELETE FROM #Data WHERE FSumSort=103 OR FTypeID=1 ");
  // A subtotal's balance is the sum of its own group's account rows.
  s.Line("UPDATE t1 SET t1.FEndBalance=t2.FEndBalance FROM #Data t1 ");
  if (r.bank_type_first) {
    s.Line("INNER JOIN (SELECT FBankType,ISNULL(SUM(FEndBalance),0) AS FEndBalance FROM #Data WHERE FSumSort=0 GROUP "
           "BY FBankType)t2");
    // Accounts whose bank type cannot be found form their own group, as accounts without a framework do
    // in the other order; without the second term their subtotal would keep the rollup's MAX.
    s.Line("ON (t1.FBankType=t2.FBankType) OR (t1.FBankType IS NULL AND t2.FBankType IS NULL)");
  } else {
    s.Line("INNER JOIN (SELECT FFrameworkNumber,ISNULL(SUM(FEndBalance),0) AS FEndBalance FROM #Data WHERE "
           "FSumSort=0 GROUP BY FFrameworkNumber)t2");
    s.Line("ON (t1.FFrameworkNumber=t2.FFrameworkNumber) OR (t1.FFrameworkNumber IS NULL AND t2.FFrameworkNumber IS "
           "NULL)");
  }
  s.Line("WHERE t1.FSumSort=102");
  // The total's balance is the sum of the subtotals'.
  s.Line("UPDATE t1 SET t1.FEndBalance=t2.FEndBalance FROM #Data t1 ");
  s.Line("INNER JOIN (SELECT ISNULL(SUM(FEndBalance),0) AS FEndBalance FROM #Data WHERE FSumSort=102)t2");
  s.Line("ON 1=1");
  s.Line("WHERE t1.FSumSort=101");
  return s.Take();
}

std::string BalanceReportLabels(bool frameworks_shown, const std::string& subtotal, const std::string& total) {
  ScriptLines s;
  if (frameworks_shown) {
    s.Line("UPDATE #Data SET FAcntNumber='',FAcntName='',FBankTypeName='',FFrameworkNumber='', FFrameworkName=" +
           StringLiteral(subtotal) + " WHERE FSumSort=102");
    s.Line("UPDATE #Data SET FAcntNumber='',FAcntName='', FBankTypeName='',FFrameworkNumber='',FFrameworkName=" +
           StringLiteral(total) + " WHERE FSumSort=101");
  } else {
    s.Line("UPDATE #Data SET FAcntNumber='',FAcntName='', FBankTypeName=" + StringLiteral(subtotal) +
           " WHERE FSumSort=102");
    s.Line("UPDATE #Data SET FAcntNumber='',FAcntName='', FBankTypeName=" + StringLiteral(total) +
           " WHERE FSumSort=101");
  }
  return s.Take();
}

std::string BalanceReportResult() {
  ScriptLines s;
  s.Line("SELECT * FROM #Data ORDER BY FID");
  s.Line(" IF OBJECT_ID('tempdb..#Data')<>0 DROP TABLE #Data");
  return s.Take();
}

std::string PaymentListStatement(std::string_view filter_sql, std::string_view sort_fields) {
  std::string text =
      "Select a.*,b.FAcntBranch as FPayBranch,b.FAcntName as FPayName,c.FID as FBankType,c.FName as "
      "FBankTypeName, "
      " b.FAcntUserNumber as FPayUserNumber,b.FAcntDeptNumber as FPayDeptNumber,u1.FName as FPreparer,u2.FName "
      "as FChecker,u3.FName as FSubmiter "
      " From t_BK_Payment a "
      " Left Join t_BK_Acnt b On a.FPayAcntID=b.FItemID "
      " Left Join t_SubMessage c on b.FBankTypeID=c.FInterID "
      " Left Join t_User u1 On a.FPreparerID=u1.FUserID"
      " Left Join t_User u2 On a.FCheckerID=u2.FUserID"
      " Left Join t_User u3 On a.FSubmiterID=u3.FUserID";
  if (!filter_sql.empty()) {
    // Parenthesised so that an OR in the caller's condition cannot bring back deleted accounts' orders.
    text += " Where b.FDeleted <>1 AND (";
    text += filter_sql;
    text += ")";
  } else {
    text += " Where b.FDeleted <>1 ";
  }
  if (!sort_fields.empty()) {
    text += " Order By ";
    text += sort_fields;
  }
  return text;
}

}  // namespace tallo::queries::internal
