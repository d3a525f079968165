// Statement text of the query methods: the pieces they splice caller values into besides string
// literals (sql/statement_text.h): account lists, day texts, and the typed reads of filter entries that
// come before them. A caller value reaches a statement only through these pieces, quoted, or as a
// checked fragment (sql/fragment_guard.h).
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

// A filter value that must read as a date. Empty (an absent key) is a type mismatch (13) as much as a
// text that is no date; a value that converts is taken as it converts.
Date RequiredDate(const Variant& value);

// The day of `date` as 'yyyy-MM-dd' in a string literal: the form Convert(char(10), x, 120) gives.
std::string DayLiteral(const Date& date);


}  // namespace tallo::queries::internal
