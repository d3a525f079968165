// Small readers of the texts bank files hold: exact amounts, ISO dates and date-times, SWIFT's
// six-digit dates and comma amounts, and trimming. Internal to src/files/.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/date.h"

namespace tallo::files::internal {

std::string_view Trim(std::string_view text);
// Upper-case ASCII letters, blanks of every kind removed: the form account numbers are matched in.
std::string AccountKey(std::string_view number);

// A decimal amount written as digits with an optional point ("1234.5"; `comma` takes "1234,5" instead),
// read exactly; nullopt for anything else, for more than four decimals that are not zeros, or for an
// amount beyond the money type.
std::optional<Currency> ParseAmount(std::string_view text, bool comma = false);

// "YYYY-MM-DD" or an ISO date-time "YYYY-MM-DDThh:mm:ss[.fff][Z|+hh:mm]" (the offset dropped: the bank's
// local time is what its statement means). nullopt for anything else.
std::optional<Date> ParseIsoDateTime(std::string_view text);
// The text form statement lines carry their time in: "YYYY-MM-DD", and " hh:mm:ss" when not midnight.
std::string TransTimeText(const Date& date);

// SWIFT's YYMMDD (years 00-79 read as 20xx, 80-99 as 19xx); nullopt for anything else.
std::optional<Date> ParseYymmdd(std::string_view text);

}  // namespace tallo::files::internal
