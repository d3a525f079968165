// The submission states of a payment order (t_BK_Payment.FSubmitState) and the one predicate on them
// that the write side applies before an uncheck or a cancellation. States are compared here exactly:
// character by character, letter case counting, nothing trimmed; statements that test states in SQL
// compare under the database's collation instead. Constants and a pure function; safe from any thread.
#pragma once

#include <string_view>

#include "platform/variant.h"

namespace tallo::model {

namespace payment_state {
// Taken up by the bank front end for submission.
inline constexpr std::string_view kWillSubmit = "WILLSUBMIT";
// Accepted by the bank (the final E is part of the stored text).
inline constexpr std::string_view kSubmitSuccess = "SUBMIT_SUCCESSE";
inline constexpr std::string_view kTransactionSuccess = "TRANSACTION_SUCCESS";
inline constexpr std::string_view kTransactionFailure = "TRANSACTION_FAILURE";
inline constexpr std::string_view kTransactionNotConfirm = "TRANSACTION_NOTCONFIRM";
// The submission ended in an error.
inline constexpr std::string_view kException = "EXCEPTION";
inline constexpr std::string_view kInvalidated = "INVALIDATED";
// Withdrawn from the bank link with its whole list.
inline constexpr std::string_view kWithdrawn = "BK201";
}  // namespace payment_state

// True while the order counts as not handed to a bank: the state is Null, Empty, the empty text,
// "INVALIDATED" or "BK201". False for every other text. A value of another kind is judged by its
// standard text form (an object reference raises the conversion's error 13).
bool IsNotSubmitted(const Variant& state);

}  // namespace tallo::model
