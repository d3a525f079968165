// The pieces the payment methods splice into their statement texts besides string literals
// (sql/statement_text.h): numbers, id lists, and the conversions that turn a caller's value into one of
// them. A value reaches a statement only
// through these routines: a text as a literal with its quotes doubled, a number as the decimal digits of
// a 32-bit integer, so that no caller's value can change what a statement does.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/variant.h"
#include "platform/vector.h"
#include "sql/statement_text.h"

namespace tallo::payments::internal {

// `value` as a 32-bit integer, refusing anything that is not a whole number: Empty, Null, Nothing, a
// text that is not a number and a number with a fraction raise error 13, a whole number outside the
// 32-bit range raises error 6. A caller's "12.5" must not quietly name order 12.
int32_t WholeNumber(const Variant& value);

// The ids that `read` takes from each item of `items`, from the first to the last, written as numbers
// and joined by commas; empty for an empty vector. Each id goes through WholeNumber, so a bad item
// fails before any statement is run.
std::string IdList(const Vector& items, const std::function<Variant(const Variant& item)>& read);

// The quoting step of the submit log: every single quote doubled, then every NUL character removed;
// enclosed in single quotes the result is a string literal.
std::string QuoteForLog(std::string_view text);

}  // namespace tallo::payments::internal
