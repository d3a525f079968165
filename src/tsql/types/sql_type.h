// SqlType: a SQL Server data type with its length, precision and scale, and the rules that hang off it:
// data-type precedence, implicit conversion, the result type of each operator, the data-access type code
// and Variant kind a result column of the type reports, and how a value of the type is represented on
// SQLite. Plain value type; the free functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace tallo::tsql {

enum class TypeId : uint8_t {
  kNull,  // the type of an untyped NULL literal; becomes int where a type must be chosen
  kBit,
  kTinyInt,
  kSmallInt,
  kInt,
  kBigInt,
  kDecimal,  // decimal and numeric
  kSmallMoney,
  kMoney,
  kReal,
  kFloat,
  kSmallDateTime,
  kDateTime,
  kDate,
  kChar,
  kVarChar,
  kText,
  kNChar,
  kNVarChar,
  kNText,
  kBinary,
  kVarBinary,
  kImage,
  kUniqueIdentifier,
};

struct SqlType {
  static constexpr int32_t kMax = -1;  // varchar(max) and the like

  TypeId id = TypeId::kNull;
  int32_t length = 0;  // characters or bytes for the string and binary types
  uint8_t precision = 0;
  uint8_t scale = 0;
  bool numeric_keyword = false;  // spelled NUMERIC rather than DECIMAL

  static SqlType Of(TypeId id);
  static SqlType Int() { return Of(TypeId::kInt); }
  static SqlType BigInt() { return Of(TypeId::kBigInt); }
  static SqlType Bit() { return Of(TypeId::kBit); }
  static SqlType Money() { return Of(TypeId::kMoney); }
  static SqlType Float() { return Of(TypeId::kFloat); }
  static SqlType DateTime() { return Of(TypeId::kDateTime); }
  static SqlType Decimal(int precision, int scale);
  static SqlType VarChar(int32_t length);
  static SqlType Char(int32_t length);

  // The type a declaration names: `name` as written ("varchar", "Decimal", "int"), `args` the numbers in
  // parentheses (kMax for "max"). Defaults follow SQL Server: char and varchar without a length are 1
  // long, decimal without arguments is decimal(18,0). nullopt for an unknown name or bad arguments.
  static std::optional<SqlType> FromDeclaration(std::string_view name, const std::vector<int32_t>& args);

  // The declaration text, upper case: "INT", "VARCHAR(50)", "DECIMAL(28,10)", "MONEY".
  std::string ToString() const;
  // The lower-case name SQL Server uses in messages: "int", "money", "numeric", "varchar".
  std::string MessageName() const;

  bool operator==(const SqlType&) const = default;
};

// Classification.
bool IsIntegerType(TypeId id);  // bit, tinyint, smallint, int, bigint
bool IsExactNumeric(TypeId id);  // the integer types, decimal, money, smallmoney
bool IsApproximate(TypeId id);  // real, float
bool IsNumericType(TypeId id);  // exact or approximate
bool IsStringType(TypeId id);  // char, varchar, text and their Unicode forms
bool IsDateTimeType(TypeId id);  // smalldatetime, datetime, date
bool IsBinaryType(TypeId id);

// Data-type precedence: the higher wins when two types meet.
int Precedence(TypeId id);

// Whether SQL Server converts `from` to `to` without an explicit CAST or CONVERT.
bool ImplicitlyConvertible(const SqlType& from, const SqlType& to);
// Whether CAST or CONVERT may convert `from` to `to` at all.
bool ExplicitlyConvertible(const SqlType& from, const SqlType& to);

// Decimal precision and scale of an exact numeric type (int is decimal(10,0), money decimal(19,4)).
SqlType AsDecimal(const SqlType& t);

// The type both operands of a comparison (or the branches of a CASE, the inputs of a UNION column, IN
// items) are converted to: the operand type of higher precedence; two decimals meet at a decimal wide
// enough for both; two strings at the longer. nullopt when the two cannot meet implicitly.
std::optional<SqlType> CommonType(const SqlType& a, const SqlType& b);

enum class ArithmeticOp { kAdd, kSubtract, kMultiply, kDivide, kModulo };

// The result type of `a op b` (the operands are converted to it, except for the date arithmetic and the
// decimal operators, whose operands keep their own scale). nullopt when the operator does not apply.
// String + string is concatenation.
std::optional<SqlType> ArithmeticResult(ArithmeticOp op, const SqlType& a, const SqlType& b);

enum class AggregateKind { kCount, kCountBig, kSum, kAvg, kMin, kMax };
// The result type of an aggregate over `arg`; nullopt when it does not apply (SUM of text, of bit).
std::optional<SqlType> AggregateResult(AggregateKind kind, const SqlType& arg);

// Result column description for the data-access layer.
struct ColumnDescription {
  int type = 0;  // data-access type code
  int64_t defined_size = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
};
ColumnDescription Describe(const SqlType& t);
// The type of a column as the data-access layer describes it: the inverse of Describe (text, ntext and
// image come back as their max-length forms, which Describe does not tell apart).
SqlType TypeOfDescription(const ColumnDescription& d);
// The Variant kind values of the type are returned as.
VarType VariantKindOf(const SqlType& t);

// How a value of a type is held in SQLite.
enum class Storage {
  kInteger,      // 64-bit integer: bit, the integer types
  kScaled,       // 64-bit integer times 10^scale: money, smallmoney, decimal with precision <= 18
  kWide,         // 16-byte blob, two's complement big-endian with the sign bit flipped, times 10^scale:
                 // decimal with precision > 18 (sorts and compares as a number under memcmp)
  kReal,         // float, real
  kText,         // the string types
  kDateTimeText, // 'YYYY-MM-DD hh:mm:ss.fff'
  kBlob,         // binary types, uniqueidentifier as text
};
Storage StorageOf(const SqlType& t);

// The SQL type a parameter bound with a data-access type code and size stands for.
SqlType ParameterType(int ad_type, int64_t size, const Variant& value);

// A compact integer naming an exact numeric type for the runtime functions: kind * 10000 + precision * 100
// + scale, where kind is the TypeId value.
int32_t ExactTypeCode(const SqlType& t);
SqlType FromExactTypeCode(int32_t code);

// A 64-bit integer carrying a whole type (id, precision, scale, length) for the runtime functions that
// need to know the SQL types of their arguments.
int64_t RuntimeTypeCode(const SqlType& t);
SqlType FromRuntimeTypeCode(int64_t code);

}  // namespace tallo::tsql
