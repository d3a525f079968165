// The trees the parser builds where precedence, T-SQL's own forms or statement boundaries are subtle,
// compared in their S-expression form.

#include <gtest/gtest.h>

#include <string>

#include "tsql/parser/ast_printer.h"
#include "tsql/parser/parser.h"

namespace tallo::tsql {
namespace {

struct ShapeCase {
  const char* text;
  const char* tree;
};

std::string TreeOf(const std::string& text) {
  try {
    return ToSExpr(ParseBatch(text));
  } catch (const Error& e) {
    return "error: " + e.description();
  }
}

// The first select item of `SELECT <expr>`.
std::string ValueTree(const std::string& expr) {
  try {
    Batch b = ParseBatch("SELECT " + expr);
    const auto& q = *b.statements.at(0)->As<SelectStatement>().query;
    return ToSExpr(*q.body->As<SelectNode>().items.at(0).expr);
  } catch (const Error& e) {
    return "error: " + e.description();
  }
}

// The WHERE clause of `SELECT 1 FROM t WHERE <cond>`.
std::string ConditionTree(const std::string& cond) {
  try {
    Batch b = ParseBatch("SELECT 1 FROM t WHERE " + cond);
    const auto& q = *b.statements.at(0)->As<SelectStatement>().query;
    return ToSExpr(*q.body->As<SelectNode>().where);
  } catch (const Error& e) {
    return "error: " + e.description();
  }
}

TEST(ParserShape, ValueExpressions) {
  const ShapeCase cases[] = {
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a / b * c % d", "(% (* (/ a b) c) d)"},
      {"-a * b", "(* (- a) b)"},
      {"- -a", "(- (- a))"},
      {"~a & b | c ^ d", "(^ (| (& (~ a) b) c) d)"},
      {"a + b & c", "(& (+ a b) c)"},
      {"a & b * c", "(& a (* b c))"},
      {"FRtnFlag + ' ' + FRtnDesc", "(+ (+ FRtnFlag ' ') FRtnDesc)"},
      {"GetDate()-5", "(- (call GetDate) 5)"},
      {"COUNT(*)", "(call COUNT *)"},
      {"count(distinct a.FInterID)", "(call count distinct a.FInterID)"},
      {"dbo.fn(1, 'x')", "(call dbo.fn 1 'x')"},
      {"ISNULL(SUM(FEndBalance),0)", "(call ISNULL (call SUM FEndBalance) 0)"},
      {"LEFT(FName, 3) + RIGHT(FName, 2)", "(+ (call LEFT FName 3) (call RIGHT FName 2))"},
      {"COALESCE(a, NULLIF(b, ''))", "(call COALESCE a (call NULLIF b ''))"},
      {"CAST(FAmt AS decimal(18,2))", "(cast FAmt DECIMAL(18,2))"},
      {"CONVERT(char(8),FTransTime,112)", "(convert CHAR(8) FTransTime 112)"},
      {"convert(nvarchar(max), x)", "(convert NVARCHAR(MAX) x)"},
      {"Convert(char(10),(Select ISNull(Max(FTransTime)-3,'1900-01-01') From t_BK_Notice),120)",
       "(convert CHAR(10) (subquery (select (items (call ISNull (- (call Max FTransTime) 3) '1900-01-01')) "
       "(from t_BK_Notice))) 120)"},
      {"CASE WHEN Grouping(FBankType)=1 THEN 101 WHEN x IS NULL THEN 102 ELSE 0 END",
       "(case (when (= (call Grouping FBankType) 1) 101) (when (is-null x) 102) (else 0))"},
      {"CASE FState WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "(case FState (when 1 'a') (when 2 'b'))"},
      {"(SELECT MAX(x) FROM t)", "(subquery (select (items (call MAX x)) (from t)))"},
      {"@@rowcount + @v", "(+ @@ROWCOUNT @v)"},
      {"N'总' + 'it''s'", "(+ N'总' 'it''s')"},
      {"0x1F", "0x1F"},
      {"1.5E3 * .5", "(* 1.5E3 .5)"},
      {"CURRENT_TIMESTAMP", "(call CURRENT_TIMESTAMP)"},
      {"srv.db.dbo.t.col", "error: Incorrect syntax near 'col'."},
      {"db.dbo.t.col", "db.dbo.t.col"},
      {"[my col] + \"x y\"", "(+ [my col] [x y])"},
      {"DATEADD(day, -5, GETDATE())", "(call DATEADD day (- 5) (call GETDATE))"},
      {"?", "?0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueTree(c.text), c.tree) << c.text;
  }
}

TEST(ParserShape, SearchConditions) {
  const ShapeCase cases[] = {
      {"a = 1 OR b = 2 AND c = 3", "(or (= a 1) (and (= b 2) (= c 3)))"},
      {"(a = 1 OR b = 2) AND c = 3", "(and (or (= a 1) (= b 2)) (= c 3))"},
      {"NOT a = 1 AND b = 2", "(and (not (= a 1)) (= b 2))"},
      {"NOT (a = 1 OR b = 2)", "(not (or (= a 1) (= b 2)))"},
      {"a + 1 > b * 2", "(> (+ a 1) (* b 2))"},
      {"a BETWEEN 1 AND 2 AND b = 3", "(and (between a 1 2) (= b 3))"},
      {"a NOT BETWEEN b + 1 AND c", "(not-between a (+ b 1) c)"},
      {"x NOT LIKE 'a%' ESCAPE '!' OR x LIKE N'b_'", "(or (not-like x 'a%' (escape '!')) (like x N'b_'))"},
      {"x IN (1, 2+3) AND y NOT IN ('a')", "(and (in x 1 (+ 2 3)) (not-in y 'a'))"},
      {"x NOT IN (SELECT y FROM t)", "(not-in x (select (items y) (from t)))"},
      {"x IS NOT NULL OR x IS NULL", "(or (is-not-null x) (is-null x))"},
      {"EXISTS (SELECT * FROM t) AND NOT EXISTS (SELECT 1)",
       "(and (exists (select (items *) (from t))) (not (exists (select (items 1)))))"},
      {"a !< b OR a !> c OR a != d OR a <> e",
       "(or (or (or (!< a b) (!> a c)) (<> a d)) (<> a e))"},
      {"(t1.FFrameworkNumber=t2.FFrameworkNumber) OR t2.FFrameworkNumber IS NULL",
       "(or (= t1.FFrameworkNumber t2.FFrameworkNumber) (is-null t2.FFrameworkNumber))"},
      {"isnull(FAcntNumber,'')=isnull(a.FAcntNumber,'')", "(= (call isnull FAcntNumber '') (call isnull a.FAcntNumber ''))"},
      {"FSubmitState IN('WILLSUBMIT','BK201')", "(in FSubmitState 'WILLSUBMIT' 'BK201')"},
      {"x = (SELECT MAX(y) FROM u WHERE u.k = t.k)",
       "(= x (subquery (select (items (call MAX y)) (from u) (where (= u.k t.k)))))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConditionTree(c.text), c.tree) << c.text;
  }
}

TEST(ParserShape, Queries) {
  const ShapeCase cases[] = {
      {"SELECT a AS x, b y, z = c, 'w' = d, e AS 'v', f 'u', t.*, dbo.t.*, *",
       "(select (items (as x a) (as y b) (as z c) (as w d) (as v e) (as u f) t.* dbo.t.* *))"},
      {"Select FBankType=s.FID,a.* From t_BK_Payment a Left Join t_Submessage s ON a.FBankTypeID=s.FInterID",
       "(select (items (as FBankType s.FID) a.*) (from (left-join (table t_BK_Payment a) (table t_Submessage s) "
       "(= a.FBankTypeID s.FInterID))))"},
      {"SELECT a.FTraceNo,0 FFlag FROM t a", "(select (items a.FTraceNo (as FFlag 0)) (from (table t a)))"},
      {"SELECT DISTINCT TOP 5 PERCENT a FROM t", "(select distinct (top 5 percent) (items a) (from t))"},
      {"SELECT TOP (10) WITH TIES a FROM t ORDER BY a DESC",
       "(query (select (top 10 with-ties) (items a) (from t)) (order-by (desc a)))"},
      {"SELECT * FROM a JOIN b ON a.x=b.x RIGHT OUTER JOIN c ON 1=1 FULL JOIN d ON 1=1 CROSS JOIN e, f",
       "(select (items *) (from (cross-join (full-join (right-join (inner-join a b (= a.x b.x)) c (= 1 1)) d "
       "(= 1 1)) e) f))"},
      {"SELECT * FROM a left outer join b on 1=1 inner join c on 2=2",
       "(select (items *) (from (inner-join (left-join a b (= 1 1)) c (= 2 2))))"},
      {"SELECT * FROM t_BK_Payment WITH (NOLOCK) WHERE 1=1",
       "(select (items *) (from (table t_BK_Payment NOLOCK)) (where (= 1 1)))"},
      {"SELECT * FROM t AS x (nolock), u y WITH (updlock, rowlock)",
       "(select (items *) (from (table t x NOLOCK) (table u y UPDLOCK ROWLOCK)))"},
      {"SELECT * FROM ( SELECT distinct a.* FROM t a ) tt  Where tt.FBankType=200",
       "(select (items *) (from (derived tt (select distinct (items a.*) (from (table t a))))) "
       "(where (= tt.FBankType 200)))"},
      {"SELECT * FROM (SELECT 1 AS k) AS d (c)", "(select (items *) (from (derived d (columns c) (select (items (as k 1))))))"},
      {"SELECT a FROM t UNION ALL SELECT b FROM u UNION SELECT c FROM v ORDER BY 1",
       "(query (union (union-all (select (items a) (from t)) (select (items b) (from u))) "
       "(select (items c) (from v))) (order-by (asc 1)))"},
      {"SELECT a FROM t UNION SELECT b FROM u INTERSECT SELECT c FROM v",
       "(union (select (items a) (from t)) (intersect (select (items b) (from u)) (select (items c) (from v))))"},
      {"(SELECT a FROM t) EXCEPT (SELECT a FROM u)", "(except (select (items a) (from t)) (select (items a) (from u)))"},
      {"SELECT a INTO #t FROM tempdb..#x", "(select (items a) (into #t) (from tempdb..#x))"},
      {"SELECT * FROM srv.db.dbo.t, db..t2", "(select (items *) (from srv.db.dbo.t db..t2))"},
      {"SELECT a, COUNT(*) FROM t GROUP BY a, b WITH ROLLUP HAVING COUNT(*) > 1",
       "(select (items a (call COUNT *)) (from t) (group-by rollup a b) (having (> (call COUNT *) 1)))"},
      {"SELECT a FROM t GROUP BY ROLLUP(a, b)", "(select (items a) (from t) (group-by rollup a b))"},
      {"SELECT a FROM t GROUP BY a WITH CUBE", "(select (items a) (from t) (group-by cube a))"},
      {"SELECT a FROM t ORDER BY FDate ASC,t1.FInterID ASC, 2 DESC, a + 1",
       "(query (select (items a) (from t)) (order-by (asc FDate) (asc t1.FInterID) (desc 2) (asc (+ a 1))))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TreeOf(c.text), c.tree) << c.text;
  }
}

TEST(ParserShape, DataStatements) {
  const ShapeCase cases[] = {
      {"INSERT INTO t (a, b) VALUES (1, 'x'), (?, NULL)", "(insert t (columns a b) (values (1 'x') (?0 NULL)))"},
      {"insert t values (1)", "(insert t (values (1)))"},
      {"INSERT INTO #Data(FInterID) SELECT FInterID FROM t_BK_Payment WHERE FInterID IN (7)",
       "(insert #Data (columns FInterID) (select (items FInterID) (from t_BK_Payment) (where (in FInterID 7))))"},
      {"INSERT INTO t DEFAULT VALUES", "(insert t default-values)"},
      {"UPDATE t1 SET t1.FEndBalance=t2.FEndBalance FROM #Data t1 INNER JOIN (SELECT ISNULL(SUM(FEndBalance),0) "
       "AS FEndBalance FROM #Data WHERE FSumSort=102)t2 ON 1=1 WHERE t1.FSumSort=101",
       "(update t1 (set (t1.FEndBalance t2.FEndBalance)) (from (inner-join (table #Data t1) (derived t2 (select "
       "(items (as FEndBalance (call ISNULL (call SUM FEndBalance) 0))) (from #Data) (where (= FSumSort 102)))) "
       "(= 1 1))) (where (= t1.FSumSort 101)))"},
      {"UPDATE TOP (1) t WITH (ROWLOCK) SET a = a + 1", "(update (top 1) t (set (a (+ a 1))))"},
      {"DELETE FROM #Data WHERE FEndBalance=0", "(delete #Data (where (= FEndBalance 0)))"},
      {"DELETE t1 FROM #Data t1 INNER JOIN u ON 1=1", "(delete t1 (from (inner-join (table #Data t1) u (= 1 1))))"},
      {"delete #Data", "(delete #Data)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TreeOf(c.text), c.tree) << c.text;
  }
}

TEST(ParserShape, DefinitionAndControlStatements) {
  const ShapeCase cases[] = {
      {"CREATE TABLE dbo.t (FID int IDENTITY (1, 1) NOT NULL , FName nvarchar(max) NULL DEFAULT N'', "
       "FAmt decimal(28,10) CONSTRAINT df DEFAULT (0), FKey varchar(30) CONSTRAINT pk PRIMARY KEY CLUSTERED, "
       "FSeq bigint IDENTITY(-10,-2), CONSTRAINT uq UNIQUE NONCLUSTERED (FName ASC, FAmt DESC))",
       "(create-table dbo.t (FID INT not-null (identity 1 1)) (FName NVARCHAR(MAX) null (default N'')) "
       "(FAmt DECIMAL(28,10) (default 0)) (FKey VARCHAR(30) primary-key) (FSeq BIGINT (identity -10 -2)) "
       "(unique uq nonclustered (FName FAmt desc)))"},
      {"CREATE TABLE #t (a INT DEFAULT 0 NOT NULL, b datetime DEFAULT GetDate(), c int,)",
       "(create-table #t (a INT not-null (default 0)) (b DATETIME (default (call GetDate))) (c INT))"},
      {"create table t (a int, primary key (a))", "(create-table t (a INT) (primary-key (a)))"},
      {"DROP TABLE IF EXISTS a, #b", "(drop-table-if-exists a #b)"},
      {"CREATE UNIQUE CLUSTERED INDEX ix ON t (a, b DESC)", "(create-index unique clustered ix t (a b desc))"},
      {"create index ix_2 on dbo.t(a)", "(create-index ix_2 dbo.t (a))"},
      {"IF EXISTS (SELECT * FROM t) BEGIN UPDATE t SET a=1; DELETE FROM t END ELSE SELECT 1",
       "(if (exists (select (items *) (from t))) (block (update t (set (a 1))) (delete t)) (select (items 1)))"},
      {"IF 1=1 SELECT 1; ELSE SELECT 2", "(if (= 1 1) (select (items 1)) (select (items 2)))"},
      {"IF 1=1 IF 2=2 SELECT 1 ELSE SELECT 2", "(if (= 1 1) (if (= 2 2) (select (items 1)) (select (items 2))))"},
      {"IF OBJECT_ID('tempdb..#Data')<>0 DROP TABLE #Data CREATE TABLE #Data (a int)",
       "(if (<> (call OBJECT_ID 'tempdb..#Data') 0) (drop-table #Data))\n(create-table #Data (a INT))"},
      {"SET NOCOUNT ON", "(set-option NOCOUNT on)"},
      {"set ansi_nulls, quoted_identifier off", "(set-option ANSI_NULLS QUOTED_IDENTIFIER off)"},
      {"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ", "(set-isolation repeatable-read)"},
      {"set transaction isolation level read uncommitted", "(set-isolation read-uncommitted)"},
      {"BEGIN TRAN; COMMIT; ROLLBACK TRANSACTION t1; COMMIT WORK; SAVE TRAN sp; BEGIN TRANSACTION",
       "(begin-tran)\n(commit)\n(rollback t1)\n(commit)\n(save-tran sp)\n(begin-tran)"},
      {"DECLARE @a int = 1, @b AS varchar(30) SET @a = @a + 1",
       "(declare (@a INT 1) (@b VARCHAR(30)))\n(set @a (+ @a 1))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TreeOf(c.text), c.tree) << c.text;
  }
}

// SQL Server's batch rule: a statement ends where the next statement keyword begins, with or without
// semicolons and line breaks.
TEST(ParserShape, StatementBoundaries) {
  const ShapeCase cases[] = {
      {"select 1 select 2;;select 3;", "(select (items 1))\n(select (items 2))\n(select (items 3))"},
      {"SELECT a FROM t WHERE b=1 UPDATE t SET a=2 DELETE t",
       "(select (items a) (from t) (where (= b 1)))\n(update t (set (a 2)))\n(delete t)"},
      {"SELECT 1\r\nGO\r\nSELECT 2", "(select (items (as GO 1)))\n(select (items 2))"},
      {"", ""},
      {" ; ; ", ""},
      {"-- only a comment\r\n/* and /* a nested */ one */", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TreeOf(c.text), c.tree) << c.text;
  }
}

TEST(ParserShape, LiteralsCarryTheirValuesAndTypes) {
  Batch b = ParseBatch("SELECT 'it''s', N'总', 0x0A1, 2147483647, 2147483648, 00100.50, .5, 1e3");
  ASSERT_EQ(b.literals.size(), 8u);
  struct Want {
    LiteralKind kind;
    std::string value;
    int precision;
    int scale;
  };
  const Want want[] = {
      {LiteralKind::kString, "it's", 0, 0},          {LiteralKind::kNString, "总", 0, 0},
      {LiteralKind::kBinary, std::string("\x00\xA1", 2), 0, 0},      {LiteralKind::kInteger, "2147483647", 10, 0},
      {LiteralKind::kInteger, "2147483648", 10, 0},  {LiteralKind::kDecimal, "00100.50", 5, 2},
      {LiteralKind::kDecimal, ".5", 1, 1},           {LiteralKind::kFloat, "1e3", 0, 0},
  };
  for (size_t i = 0; i < b.literals.size(); ++i) {
    SCOPED_TRACE(i);
    const LiteralExpr& lit = *b.literals[i];
    EXPECT_EQ(lit.literal_index, static_cast<int>(i));
    EXPECT_EQ(lit.literal_kind, want[i].kind);
    EXPECT_EQ(lit.value, want[i].value);
    if (want[i].kind == LiteralKind::kInteger || want[i].kind == LiteralKind::kDecimal) {
      EXPECT_EQ(lit.precision, want[i].precision);
      EXPECT_EQ(lit.scale, want[i].scale);
    }
  }
}

// The literals that decide a translation stay constants the binder can read; the others are numbered in
// order of appearance, across statements.
TEST(ParserShape, ShapeLiteralsAreNotNumbered) {
  Batch b = ParseBatch(
      "IF OBJECT_ID('tempdb..#d')<>0 DROP TABLE #d CREATE TABLE #d (a int DEFAULT 3, b varchar(30) DEFAULT 'x') "
      "SELECT TOP 5 CONVERT(char(8), a, 112), 'v1' FROM #d WHERE a = NULL OR a = 7 ORDER BY 1, 'v2'");
  std::vector<std::string> texts;
  for (const LiteralExpr* lit : b.literals) texts.push_back(lit->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "'v1'", "7", "'v2'"}));

  const auto& create = b.statements.at(1)->As<CreateTableStatement>();
  EXPECT_EQ(create.columns.at(0).default_value->As<LiteralExpr>().literal_index, LiteralExpr::kShape);
  const auto& select = b.statements.at(2)->As<SelectStatement>().query->body->As<SelectNode>();
  EXPECT_EQ(select.top->count->As<LiteralExpr>().literal_index, LiteralExpr::kShape);
  EXPECT_EQ(select.items.at(0).expr->As<ConvertExpr>().style->As<LiteralExpr>().literal_index, LiteralExpr::kShape);
}

TEST(ParserShape, NodesKnowWhereTheyStand) {
  Batch b = ParseBatch("SELECT a\r\n  FROM t_x x\r\n WHERE x.b = 1;\nDELETE t");
  ASSERT_EQ(b.statements.size(), 2u);
  const auto& s = b.statements[0]->As<SelectStatement>();
  const auto& node = s.query->body->As<SelectNode>();
  EXPECT_EQ(node.from.at(0)->pos.line, 2u);
  EXPECT_EQ(node.from.at(0)->pos.column, 8u);
  const auto& where = node.where->As<BinaryExpr>();
  EXPECT_EQ(where.left->pos.line, 3u);
  EXPECT_EQ(where.left->pos.column, 8u);
  EXPECT_EQ(where.pos.column, 12u);  // the operator
  EXPECT_EQ(s.end_offset, std::string("SELECT a\r\n  FROM t_x x\r\n WHERE x.b = 1").size());
  EXPECT_EQ(b.statements[1]->pos.line, 4u);
  EXPECT_EQ(b.statements[1]->pos.offset, std::string("SELECT a\r\n  FROM t_x x\r\n WHERE x.b = 1;\n").size());
}

TEST(ParserShape, NamesAreDecodedAndKeepTheirCase) {
  Batch b = ParseBatch("SELECT [a]]b].\"c\"\"d\" FROM [dbo].[My Table] AS [x y]");
  const auto& node = b.statements.at(0)->As<SelectStatement>().query->body->As<SelectNode>();
  EXPECT_EQ(node.items.at(0).expr->As<ColumnRefExpr>().parts, (std::vector<std::string>{"a]b", "c\"d"}));
  const auto& t = node.from.at(0)->As<NamedTableRef>();
  EXPECT_EQ(t.name.schema, "dbo");
  EXPECT_EQ(t.name.name, "My Table");
  EXPECT_EQ(t.alias, "x y");

  Batch temp = ParseBatch("DROP TABLE tempdb..#Data");
  const ObjectName& n = temp.statements.at(0)->As<DropTableStatement>().names.at(0);
  EXPECT_EQ(n.database, "tempdb");
  EXPECT_EQ(n.schema, "");
  EXPECT_EQ(n.name, "#Data");
  EXPECT_TRUE(n.IsTemp());
  EXPECT_EQ(n.ToString(), "tempdb..#Data");
}

}  // namespace
}  // namespace tallo::tsql
