// The pieces the intake methods splice into their statement texts besides string literals
// (sql/statement_text.h): a value as a 32-bit number in decimal digits, and a date as its day in the
// form yyyyMMdd. Splicing goes only through these, so that no caller's text can end a literal early or
// stand where a number belongs. The notice derivation's statements are built here whole, so that the
// benchmarks time them as the method sends them.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "platform/variant.h"
#include "sql/statement_text.h"

namespace tallo::intake {

// `value` as a 32-bit integer (WholeNumber of platform/whole_number.h, its errors raised under `source`)
// in decimal digits with a leading minus sign when negative.
std::string SqlNumber(const Variant& value, std::string_view source);
std::string SqlNumber(int32_t value);

// The day of `date` as yyyyMMdd, the form Convert(char(8), ..., 112) gives a datetime.
std::string DayText(const Date& date);


// True when `text` holds nothing but blanks: the database's `=` ignores trailing blanks, so such a text
// compares equal to the empty text.
bool IsBlank(std::string_view text);

// The statement that derives receipt (credit) or payment (debit) notices of one bank type from the
// statement lines, with a window of `interval_days` (0 or more) before the account's newest notice of
// that kind, narrowed by the caller's checked condition when there is one.
std::string NoticeDerivationStatement(bool receipts, int32_t bank_type, int32_t interval_days,
                                      std::string_view further_condition);

}  // namespace tallo::intake
