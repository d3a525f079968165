// Table and column names of the payment order table that more than one method writes into statement
// texts or reads from record sets. Only names shared across the payment methods live here; a method
// that alone uses a name spells it in its own statement text. Constants only; safe from any thread.
#pragma once

#include <string_view>

namespace tallo::model {

inline constexpr std::string_view kPaymentTable = "t_BK_Payment";

namespace column {
inline constexpr std::string_view kInterID = "FInterID";
inline constexpr std::string_view kPayAcntID = "FPayAcntID";
inline constexpr std::string_view kPayAcntNumber = "FPayAcntNumber";
inline constexpr std::string_view kRecAcntNumber = "FRecAcntNumber";
inline constexpr std::string_view kRecBank = "FRecBank";
inline constexpr std::string_view kRecName = "FRecName";
inline constexpr std::string_view kAmt = "FAmt";
inline constexpr std::string_view kCurrency = "FCurrency";
inline constexpr std::string_view kHashCode = "FHashCode";
inline constexpr std::string_view kSubmitState = "FSubmitState";
}  // namespace column

}  // namespace tallo::model
