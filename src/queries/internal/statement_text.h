// Statement text of the query methods: the pieces they splice caller values into besides string
// literals (sql/statement_text.h): account lists, day texts, and the typed reads of filter entries that
// come before them; and the larger statements built here whole, the balance report's batches and the
// payment list, which the benchmarks time as the methods send them. A caller value reaches a statement
// only through these pieces, quoted, or as a checked fragment (sql/fragment_guard.h).
//
// Stateless free functions; safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "platform/dictionary.h"
#include "platform/variant.h"
#include "platform/vector.h"
#include "sql/statement_text.h"

namespace tallo::queries::internal {

// The filter a method reads unconditionally: error 91 when the caller passed none.
const Dictionary& RequiredFilter(const std::shared_ptr<Dictionary>& filter);

// The Vector a filter entry must hold: 91 for Nothing, 13 for anything else that is not a Vector
// (an absent key reads as Empty and is no Vector either).
std::shared_ptr<Vector> RequiredVector(const Variant& value);

// The account numbers of `accounts`, item 1 to Count, each as a string literal, joined by "," with no
// blank. Item 1 is read first, so an empty vector raises 5.
std::string AccountList(const Vector& accounts);
// `column` In (AccountList).
std::string AccountListCondition(std::string_view column, const Vector& accounts);

// The day of `date` as 'yyyy-MM-dd' in a string literal: the form Convert(char(10), x, 120) gives.
std::string DayLiteral(const Date& date);

// What the balance report's filter asks for, read before anything is opened.
struct BalanceReportRequest {
  std::string condition;  // the WHERE parts after "1=1", each ending with a line break
  Date end_day;
  bool drop_empty_lines = false;     // "NullNoShow" 1
  bool drop_zero_balances = false;   // "ZeroNoShow" 1
  bool bank_type_first = false;      // "GroupBy" not 0
};
// Reads "StartDate", "EndDate" (1900-01-01 when absent), "FrameworkFrom", "FrameworkTo", "NullNoShow",
// "ZeroNoShow" and "GroupBy"; `accounts` as AccountList takes it.
BalanceReportRequest ReadBalanceReportRequest(const Dictionary& filter, const Vector& accounts);

// The report's four batches, in the order run: the main script that fills and rolls up #Data, the
// framework probe, the labels of the subtotal and total rows, and the result that drops #Data.
std::string BalanceReportMainScript(const BalanceReportRequest& request);
inline constexpr std::string_view kBalanceReportProbe = "SELECT 1 FROM #Data WHERE ISNULL(LEN(FFrameworkNumber),0)>0";
std::string BalanceReportLabels(bool frameworks_shown, const std::string& subtotal, const std::string& total);
std::string BalanceReportResult();

// The payment list with the caller's checked condition and sort (either may be empty).
std::string PaymentListStatement(std::string_view filter_sql, std::string_view sort_fields);


}  // namespace tallo::queries::internal
