// Joins on text keys that are equal only under the collation ('x' and 'x ', char(n) padding, letter
// case): every join shape and statement kind finds the pair, on tables, temporary tables and derived
// tables whose key has no index (where SQLite builds an automatic one for the join).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "runner_database.h"

namespace tallo::engine {
namespace {

using testing_support::RunnerDatabase;

struct KeyPair {
  const char* left_type;
  const char* left_key;
  const char* right_type;
  const char* right_key;
};

const KeyPair kKeyPairs[] = {
    {"varchar(10)", "'x'", "varchar(10)", "'x '"},
    {"varchar(10)", "'x  '", "varchar(10)", "'x'"},
    {"char(4)", "'x'", "varchar(10)", "'x'"},
    {"varchar(10)", "'x'", "char(6)", "'x'"},
    {"char(4)", "'x'", "char(8)", "'x'"},
    {"varchar(10)", "'X'", "char(6)", "'x'"},
    {"nvarchar(10)", "N'x '", "varchar(10)", "'x'"},
};

// Where the two sides live, and how the right side is read.
struct Shape {
  const char* name;
  const char* left;   // the table
  const char* right;  // the table
  const char* right_source;  // as the FROM clause reads it, %R standing for the table
};

const Shape kShapes[] = {
    {"tables", "t_L", "t_R", "%R"},
    {"temporary tables", "#L", "#R", "%R"},
    {"derived table", "t_L", "t_R", "(SELECT k, MAX(v) AS v FROM %R GROUP BY k)"},
    {"derived table over a temporary table", "#L", "#R", "(SELECT DISTINCT k, v FROM %R)"},
};

// A statement over l (the left table) and r (the right source), %L and %R standing for them, and what it
// must give: the rows of a query, or a count of rows changed and the left table's rows after it.
struct Statement {
  const char* sql;
  const char* rows;
  int changed;
};

const Statement kStatements[] = {
    {"SELECT l.v, r.v FROM %L l INNER JOIN %R r ON l.k = r.k", "(1, 2)", -1},
    {"SELECT l.v, r.v FROM %R r INNER JOIN %L l ON r.k = l.k", "(1, 2)", -1},
    {"SELECT l.v, r.v FROM %L l, %R r WHERE l.k = r.k", "(1, 2)", -1},
    {"SELECT l.v, r.v FROM %L l LEFT JOIN %R r ON l.k = r.k WHERE l.v = 1", "(1, 2)", -1},
    {"SELECT r.v, l.v FROM %R r LEFT JOIN %L l ON l.k = r.k WHERE r.v = 2", "(2, 1)", -1},
    {"SELECT COUNT(*) FROM %L l WHERE l.k IN (SELECT r.k FROM %R r)", "(1)", -1},
    {"UPDATE l SET l.v = r.v FROM %L l INNER JOIN %R r ON l.k = r.k", "(2) (10) (11)", 1},
    {"UPDATE l SET l.v = ISNULL(r.v, 0) FROM %L l LEFT JOIN %R r ON l.k = r.k", "(0) (0) (2)", 3},
    {"DELETE l FROM %L l INNER JOIN %R r ON l.k = r.k", "(10) (11)", 1},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(TsqlTextJoin, KeysEqualUnderTheCollationMeetInEveryJoin) {
  RunnerDatabase db("tsql_text_join");
  for (const KeyPair& keys : kKeyPairs) {
    for (const Shape& shape : kShapes) {
      for (const Statement& st : kStatements) {
        const std::string left = shape.left, right = shape.right;
        const std::string sql =
            Replace(Replace(st.sql, "%R", Replace(shape.right_source, "%R", right)), "%L", left);
        SCOPED_TRACE(std::string(keys.left_type) + " " + keys.left_key + " / " + keys.right_type + " " +
                     keys.right_key + ", " + shape.name + ": " + sql);
        try {
          db.Run("CREATE TABLE " + left + " (k " + keys.left_type + " NULL, v int NOT NULL)");
          db.Run("CREATE TABLE " + right + " (k " + keys.right_type + " NULL, v int NOT NULL)");
          db.Run("INSERT INTO " + left + " VALUES (" + keys.left_key + ", 1)");
          db.Run("INSERT INTO " + left + " VALUES ('a', 10)");
          db.Run("INSERT INTO " + left + " VALUES ('b', 11)");
          db.Run("INSERT INTO " + right + " VALUES (" + keys.right_key + ", 2)");
          db.Run("INSERT INTO " + right + " VALUES ('c', 20)");
          db.Run("INSERT INTO " + right + " VALUES (NULL, 21)");
          if (st.changed < 0) {
            EXPECT_EQ(db.Rows(sql), st.rows);
          } else {
            auto outcomes = db.Run(sql);
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_EQ(outcomes[0].rows_affected, st.changed);
            EXPECT_EQ(db.Rows("SELECT v FROM " + left + " ORDER BY v"), st.rows);
          }
        } catch (const tallo::Error& e) {
          ADD_FAILURE() << e.description();
        }
        db.Run("DROP TABLE " + left + ", " + right);
      }
    }
  }
}

}  // namespace
}  // namespace tallo::engine
