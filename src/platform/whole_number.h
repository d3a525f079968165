// The one conversion of a caller's value to a whole number: ids, statuses, bank types, flags and the
// integer fields of the command builder. Unlike the standard conversion (ChangeType), which rounds
// 1.5 to 2 and "2.6" to 3, it refuses every value that is not exactly a whole number, so that a fraction
// can never name another order or account. ToI4 stays the standard conversion for the places that
// want its rounding.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/variant.h"

namespace tallo {

// `value` as a whole number of the integer kind `type` (I2, I4, I8 or UI1). Takes the integer kinds and
// Boolean as the standard conversion does, a double, single, currency amount or decimal whose value is
// whole, and a text that reads as a whole number in the standard conversion's number syntax (blanks
// around, an optional sign, digits, an optional point with zeros after it: " 12 ", "+3", "7.00"). Raises
// run-time error 13 under `source` for Empty, Null, Nothing, an empty or blank text, a text that is not a
// number, a fraction however small ("1.00000000000000001"), a date and any other kind; error 6 for a
// whole number outside the range of `type`.
Variant WholeNumberAs(const Variant& value, VarType type, std::string source = "Tallo_Bank");

// WholeNumberAs for a 32-bit integer.
int32_t WholeNumber(const Variant& value, std::string source = "Tallo_Bank");

}  // namespace tallo
