#include "tsql/fragment_check.h"

#include "tsql/binder/internal/binder_impl.h"
#include "tsql/parser/parser.h"
#include "tsql/sql_error.h"

namespace tallo::tsql {

namespace {

class NoTables : public Catalog {
 public:
  std::shared_ptr<const TableInfo> FindTable(std::string_view) const override { return nullptr; }
};

struct FragmentBinder {
  NoTables none;
  std::vector<const LiteralExpr*> literals;
  std::vector<SqlType> parameters;
  BoundStatement out;
  BindContext context{&none, &literals, &parameters, nullptr};
  internal::Binder binder{context, out};
  BoundSelect select;

  explicit FragmentBinder(const std::vector<FragmentSource>& sources) {
    for (const FragmentSource& s : sources) binder.AddTableSource(select, s.table, s.alias);
  }

  // A fragment is a filter or sort over the statement's rows: what the session's earlier statements left
  // (@@ROWCOUNT, @@IDENTITY ...) is no value of those rows.
  void RefuseSessionValues() const {
    for (const Slot& slot : out.slots) {
      if (slot.kind == Slot::Kind::kSession)
        throw SqlError("A caller's filter or sort may not read the session's values (@@ROWCOUNT, @@IDENTITY and the like).");
    }
  }
};

// SQL Server's error for a predicate where a value is expected: it stops at the predicate's operator
// or keyword, which the top of the tree names.
Error PredicateAsValue(const Expr& e) {
  auto keyword = [](const char* k) { return SqlError(156, std::string("Incorrect syntax near the keyword '") + k + "'."); };
  auto negatable = [&](bool negated, const char* k) { return keyword(negated ? "NOT" : k); };
  switch (e.kind) {
    case ExprKind::kBinary:
      switch (e.As<BinaryExpr>().op) {
        case BinaryOp::kAnd: return keyword("AND");
        case BinaryOp::kOr: return keyword("OR");
        case BinaryOp::kEq: return SqlError(102, "Incorrect syntax near '='.");
        case BinaryOp::kNotEq: return SqlError(102, "Incorrect syntax near '<>'.");
        case BinaryOp::kLess: return SqlError(102, "Incorrect syntax near '<'.");
        case BinaryOp::kLessEq: return SqlError(102, "Incorrect syntax near '<='.");
        case BinaryOp::kGreater: return SqlError(102, "Incorrect syntax near '>'.");
        case BinaryOp::kGreaterEq: return SqlError(102, "Incorrect syntax near '>='.");
        case BinaryOp::kNotLess: return SqlError(102, "Incorrect syntax near '!<'.");
        case BinaryOp::kNotGreater: return SqlError(102, "Incorrect syntax near '!>'.");
        default: break;
      }
      break;
    case ExprKind::kUnary: return keyword("NOT");
    case ExprKind::kIsNull: return keyword("IS");
    case ExprKind::kLike: return negatable(e.As<LikeExpr>().negated, "LIKE");
    case ExprKind::kInList: return negatable(e.As<InListExpr>().negated, "IN");
    case ExprKind::kInSubquery: return negatable(e.As<InSubqueryExpr>().negated, "IN");
    case ExprKind::kBetween: return negatable(e.As<BetweenExpr>().negated, "BETWEEN");
    case ExprKind::kExists: return keyword("EXISTS");
    default: break;
  }
  return SqlError("A sort item must be a value, not a condition.");
}

}  // namespace

void CheckSearchCondition(std::string_view text, const std::vector<FragmentSource>& sources) {
  ExprPtr condition = ParseSearchCondition(text);
  FragmentBinder b(sources);
  internal::Scope scope{&b.select, nullptr, false, nullptr};
  b.binder.BindCondition(*condition, scope);
  b.RefuseSessionValues();
}

void CheckOrderByList(std::string_view text, const std::vector<FragmentSource>& sources,
                      const std::vector<std::string>& output_names) {
  std::vector<OrderItem> items = ParseOrderByList(text);
  FragmentBinder b(sources);
  // Result columns by name; their expressions do not matter for the check.
  std::vector<BoundSelectItem> outputs;
  for (const std::string& n : output_names) outputs.push_back({internal::MakeConstant(StoredValue::Null(), SqlType::Int()), n});
  internal::Scope scope{&b.select, nullptr, false, &outputs};
  for (const OrderItem& item : items) {
    if (item.expr->kind == ExprKind::kLiteral && item.expr->As<LiteralExpr>().literal_kind == LiteralKind::kInteger) {
      const long long n = std::strtoll(item.expr->As<LiteralExpr>().value.c_str(), nullptr, 10);
      if (n < 1 || static_cast<size_t>(n) > output_names.size())
        throw SqlError(108, "The ORDER BY position number " + std::to_string(n) +
                       " is out of range of the number of items in the select list.");
      continue;
    }
    // A condition binds as a truth value, which SQLite would sort by but SQL Server refuses.
    if (b.binder.BindValue(*item.expr, scope)->predicate) throw PredicateAsValue(*item.expr);
  }
  b.RefuseSessionValues();
}

std::vector<FragmentSource> FragmentSources(const Catalog& catalog,
                                            const std::vector<std::pair<std::string, std::string>>& aliases) {
  std::vector<FragmentSource> out;
  for (const auto& [alias, table] : aliases) {
    auto t = catalog.FindTable(table);
    if (!t) throw InvalidObjectName(table);
    out.push_back({alias, std::move(t)});
  }
  return out;
}

}  // namespace tallo::tsql
