// Token: one lexical unit of a T-SQL text, as the lexer hands it to the parser, and SourcePos, the place
// of a token or node in the text (used in error messages). A token's `text` is a view into the source text
// it was cut from, so a token never outlives that text. Plain values; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallo::tsql {

// Where a token or node starts: byte offset into the text, and 1-based line and column (columns count
// bytes, which is what an editor shows for the ASCII statement texts the component builds).
struct SourcePos {
  uint32_t offset = 0;
  uint32_t line = 1;
  uint32_t column = 1;
};

enum class TokenKind : uint8_t {
  kEnd,               // end of input; its text is empty
  kWord,              // an unquoted identifier or keyword: SELECT, t_BK_Payment, #Data, ##g, _x
  kQuotedIdentifier,  // [name] or "name"; `value` holds the name without its quotes
  kVariable,          // @name
  kSystemVariable,    // @@ROWCOUNT and the like
  kInteger,           // 123
  kDecimal,           // 100.50, .5, 5.
  kFloat,             // 1e5, 2.5E-3
  kString,            // 'text'; `value` holds the text with doubled quotes undone
  kNString,           // N'text'
  kBinary,            // 0x1F (also the bare 0x)
  kParameter,         // ? (a positional parameter marker)
  kLeftParen,
  kRightParen,
  kComma,
  kDot,
  kSemicolon,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPercent,
  kEq,          // =
  kNotEq,       // <>
  kBangEq,      // !=
  kLess,        // <
  kLessEq,      // <=
  kGreater,     // >
  kGreaterEq,   // >=
  kNotLess,     // !<
  kNotGreater,  // !>
  kTilde,       // ~
  kAmpersand,   // &
  kPipe,        // |
  kCaret,       // ^
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;  // exactly as written, quotes included
  std::string value;      // decoded content of kString, kNString and kQuotedIdentifier; empty otherwise
  SourcePos pos;
  bool reserved = false;  // a kWord that is one of SQL Server's reserved keywords

  // The name or text the token stands for: decoded for quoted kinds, as written otherwise.
  std::string_view Value() const {
    return kind == TokenKind::kString || kind == TokenKind::kNString || kind == TokenKind::kQuotedIdentifier
               ? std::string_view(value)
               : text;
  }
};

}  // namespace tallo::tsql
