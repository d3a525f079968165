// The pieces the payment methods splice into their statement texts besides string literals
// (sql/statement_text.h): id lists and the quoting of the submit log. A value reaches a statement only
// through these routines and the whole-number conversion (platform/whole_number.h): a text as a literal
// with its quotes doubled, a number as the decimal digits of a 32-bit integer, so that no caller's value
// can change what a statement does.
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

// The ids that `read` takes from each item of `items`, from the first to the last, written as numbers
// and joined by commas; empty for an empty vector. Each id goes through WholeNumber (error 13 or 6), so
// a bad item fails before any statement is run.
std::string IdList(const Vector& items, const std::function<Variant(const Variant& item)>& read);

// The quoting step of the submit log: every single quote doubled, then every NUL character removed;
// enclosed in single quotes the result is a string literal.
std::string QuoteForLog(std::string_view text);

}  // namespace tallo::payments::internal
