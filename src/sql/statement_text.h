// The pieces every business method splices caller values into its statement texts with: a text as a
// string literal (in single quotes, every quote inside doubled), so that no caller's text can end a
// literal early, and the text of a value as a statement writes it.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tallo {

// 'text', with every ' inside doubled.
std::string StringLiteral(std::string_view text);

// The text of `value`, Empty and Null reading as the empty text; other values through the standard
// conversion (its error 13 for an object).
std::string TextOrEmpty(const Variant& value);

}  // namespace tallo
