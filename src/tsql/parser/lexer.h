// Lexer: cuts a T-SQL text into tokens. Keywords are not resolved here beyond marking SQL Server's
// reserved words; the parser decides by context what a word is. Comments and whitespace are dropped, but
// the lexer reports whether the text held any comment (the fragment parser refuses them). Stateless
// functions; the returned tokens point into `text`, which must outlive them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tsql/parser/token.h"

namespace tallo::tsql {

struct LexedText {
  std::vector<Token> tokens;  // always ends with one kEnd token
  bool has_comments = false;
  uint32_t first_comment = 0;  // byte offset of the first comment, when there is one
};

// Tokenizes `text`. Raises the SQL Server errors for an unclosed string or quoted name ("Unclosed
// quotation mark after the character string '...'."), an unclosed block comment ("Missing end comment
// mark '*/'.") and a character that starts no token ("Incorrect syntax near '$'.").
LexedText Lex(std::string_view text);

// Whether `word` (any letter case) is one of SQL Server's reserved keywords.
bool IsReservedKeyword(std::string_view word);

}  // namespace tallo::tsql
