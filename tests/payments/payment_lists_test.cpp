// The operations on lists of payment orders, on a schema-built database: the outcome per order that
// CancelPaymentList and SubmitPaymentListLog return and log, what the withdrawal changes, which orders
// BatchDelete takes, and the failures that come back through their handlers with nothing written.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "payments/payment_database.h"
#include "platform/field.h"
#include "platform/formatter.h"

namespace tallo {
namespace {

using testing_support::Dict;
using testing_support::PaymentDatabase;
using testing_support::Raised;
using testing_support::Row;
using testing_support::Vec;

// Positions matter here: ExpectOutcomes builds its expected rows in this order, and reads the
// run's time from index 5, FDate. Both list operations must return these nine columns even when
// the set has no rows.
const std::vector<std::string> kOutcomeColumns = {"FInterID",     "FOperateType", "FState",  "FFailCode",    "FSubmitState",
                                                  "FDate",        "FUserName",    "FSource", "FSourceNumber"};

// Reads the set from its first row to its end and leaves the cursor at Eof, so a caller that wants
// the rows again has to move the cursor back.
std::vector<Row> AllRows(Recordset& rs) {
  std::vector<Row> rows;
  // An empty set returns here, before MoveFirst is asked to move to a row that does not exist.
  if (rs.RecordCount() == 0) return rows;
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    Row row;
    for (int i = 0; i < rs.FieldCount(); ++i) row.push_back(rs.Fields(i).Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> ColumnNames(const Recordset& rs) {
  std::vector<std::string> names;
  for (int i = 0; i < rs.FieldCount(); ++i) names.push_back(rs.Fields(i).Name());
  return names;
}

// "YYYY-MM-DD hh:mm:ss", the form the operation time is written in.
bool IsTimeText(const std::string& text) {
  // A '0' in the shape stands for any digit, and each other character must match exactly. So
  // "2024-03-01 10:00:00" passes, while "2024-3-1 10:00:00" fails on its length.
  const std::string shape = "0000-00-00 00:00:00";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast keeps isdigit within its defined range, since a plain char may be negative for
    // bytes outside ASCII. Only the form is checked: "2024-99-99 99:99:99" would pass too.
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  }
  return true;
}

// One order in a given state for each case of a list operation, with its expected outcome.
struct StateCase {
  const char* state;  // a T-SQL value: NULL or a quoted text
  // The value expected in FState. In the tests below, 3 and 4 come from a withdrawal (done and
  // refused), 1 and 2 from logging a submission.
  int32_t outcome;
  const char* fail_code;
};

// AddOrders stores one order per case and ExpectOutcomes checks a run against the same cases. The
// two vectors cases and ids run in parallel, so index i must mean the same order in both.
class PaymentListsTest : public ::testing::Test {
 protected:
  PaymentListsTest() : db_("payment_lists") {}

  // Orders from a business document "SCPaySett" numbered after their id, one per state.
  std::vector<int32_t> AddOrders(const std::vector<StateCase>& cases) const {
    std::vector<int32_t> ids;
    for (const StateCase& c : cases) {
      // The state goes into the SQL unquoted, which is why each case brings its own quotes or a
      // bare NULL. Submitter 4, the time and 'msg' are marker values that later show whether an
      // operation touched the order.
      const int32_t id = db_.AddOrder("FSubmitState,FSource,FSubmiterID,FSubmitTime,FReturnMessage",
                                      std::string(c.state) + ",'SCPaySett',4,'2024-03-01 10:00:00','msg'");
      // The source number contains the id, which is known only after the insert, so it takes a
      // second statement. Order 12, for example, gets SN-12.
      db_.Exec("UPDATE t_BK_Payment SET FSourceNumber='SN-" + std::to_string(id) + "' WHERE FInterID=" + std::to_string(id));
      ids.push_back(id);
    }
    return ids;
  }

  // Checks the outcome record set and the log rows of one run against the cases, and returns the time
  // text the run wrote.
  std::string ExpectOutcomes(const std::shared_ptr<Recordset>& rs, int32_t operation, const std::vector<StateCase>& cases,
                             const std::vector<int32_t>& ids, const Variant& user_name) const {
    // The set must be detached from its connection, so that its rows can be read after the
    // operation has finished.
    EXPECT_EQ(rs->ActiveConnection(), nullptr);
    EXPECT_EQ(ColumnNames(*rs), kOutcomeColumns);
    const std::vector<Row> rows = AllRows(*rs);
    EXPECT_EQ(rows.size(), cases.size());
    // The indexing below needs matching counts. An ASSERT macro cannot be used in a function that
    // returns a value, so the mismatch is reported above and the function leaves with an empty
    // text. The cases must not be empty either, because rows[0] is read next.
    if (rows.size() != cases.size()) return {};
    // The run's time is not known beforehand, so it is taken from the first row, checked for its
    // form, and then required in every other row and in the log.
    const std::string time_text = ToText(rows[0][5]);
    EXPECT_TRUE(IsTimeText(time_text)) << time_text;
    // Filtered by operation and sorted by id, so that logged[i] lines up with ids[i]. This relies
    // on AddOrders having received rising ids, and on the log holding no rows of an earlier run of
    // the same operation.
    const std::vector<Row> logged =
        db_.Rows("SELECT FInterID,FOperateType,FState,FFailCode,FDate,FOperatorID FROM t_BK_PaymentLog "
                 "WHERE FOperateType=" + std::to_string(operation) + " ORDER BY FInterID");
    EXPECT_EQ(logged.size(), cases.size());
    // The second bound keeps the loop inside the log rows when the count check above has failed
    // but did not stop the test.
    for (size_t i = 0; i < cases.size() && i < logged.size(); ++i) {
      SCOPED_TRACE(cases[i].state);
      // The server evaluates the same T-SQL text that was stored, so NULL comes back as a Null
      // variant and '  ' keeps its blanks. The outcome row must show this state from before the
      // operation, even for an order the operation then changed.
      const Variant before = db_.Scalar("SELECT " + std::string(cases[i].state));
      EXPECT_EQ(rows[i], (Row{Variant(ids[i]), Variant(operation), Variant(cases[i].outcome), Variant(cases[i].fail_code),
                              before, Variant(time_text), user_name, Variant("SCPaySett"),
                              Variant("SN-" + std::to_string(ids[i]))}));
      EXPECT_EQ(logged[i][0], Variant(ids[i]));
      EXPECT_EQ(logged[i][2], Variant(cases[i].outcome));
      EXPECT_EQ(logged[i][3], Variant(cases[i].fail_code));
      // The log holds a date and time where the record set holds text, so the logged value is
      // formatted before the two are compared.
      EXPECT_EQ(Formatter::FormatDateTime(logged[i][4]), time_text);
    }
    return time_text;
  }

  PaymentDatabase db_;
};

TEST_F(PaymentListsTest, CancelPaymentListWithdrawsWhatItMayAndLogsEveryOrder) {
  // Blank and NULL states are refused with FC001, BK201 with FC002, and states of a submission
  // that is under way, done or unclear with FC003. What remains is withdrawn, even a state nobody
  // knows, such as 'SOMETHING ELSE'. The lower-case 'exception' shows that case does not matter.
  const std::vector<StateCase> cases = {
      {"NULL", 4, "FC001"},
      {"''", 4, "FC001"},
      {"'  '", 4, "FC001"},
      {"'BK201'", 4, "FC002"},
      {"'WILLSUBMIT'", 4, "FC003"},
      {"'SUBMIT_SUCCESSE'", 4, "FC003"},
      {"'TRANSACTION_SUCCESS'", 4, "FC003"},
      {"'TRANSACTION_NOTCONFIRM'", 4, "FC003"},
      {"'exception'", 4, "FC003"},
      {"'TRANSACTION_FAILURE'", 3, ""},
      {"'INVALIDATED'", 3, ""},
      {"'SOMETHING ELSE'", 3, ""},
  };
  const std::vector<int32_t> ids = AddOrders(cases);
  // Its state would allow a withdrawal, but its id is left out of the list, so it must keep that
  // state.
  const int32_t outside = db_.AddOrder("FSubmitState", "'TRANSACTION_FAILURE'");
  // Ids in any order, one twice, one of no order, one as text.
  auto list = Vec({Variant(9999)});
  // The ids go in from last to first, yet ExpectOutcomes wants the rows in rising order, so the
  // result does not follow the order of the list.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) list->Add(Variant(*it));
  // The first id comes a second time, now as text. The list then has 14 entries for 12 orders, and
  // exactly 12 outcome rows and 12 log rows must result.
  list->Add(Variant(std::to_string(ids[0])));

  std::shared_ptr<Recordset> rs = PaymentDatabase::NewUpdate()->CancelPaymentList(db_.Descriptor(), list);
  ASSERT_NE(rs, nullptr);
  ExpectOutcomes(rs, 0, cases, ids, Variant("Administrator"));
  EXPECT_EQ(ToI4(db_.Scalar("SELECT MAX(FOperatorID) FROM t_BK_PaymentLog")), 1);

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].state);
    const Row order = db_.Rows("SELECT FSubmitState,FSubmiterID,FSubmitTime,FReturnMessage FROM t_BK_Payment WHERE FInterID=" +
                               std::to_string(ids[i]))[0];
    if (cases[i].outcome == 3) {
      // A withdrawn order gets state BK201 and submitter -5, loses its submission time, and has
      // its message set to the empty text, not to Null.
      EXPECT_EQ(order, (Row{Variant("BK201"), Variant(-5), Variant::Null(), Variant("")}));
    } else {
      // A refused order keeps its state exactly, along with the submitter and message that
      // AddOrders gave it.
      EXPECT_EQ(order[0], db_.Scalar("SELECT " + std::string(cases[i].state)));
      EXPECT_EQ(order[1], Variant(4));
      EXPECT_EQ(order[3], Variant("msg"));
    }
  }
  EXPECT_EQ(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(outside)),
            Variant("TRANSACTION_FAILURE"));

  // A second withdrawal finds the order withdrawn already; an operator who is no user has no name.
  db_.Exec("DELETE FROM t_BK_PaymentLog");
  const std::vector<StateCase> again = {{"'BK201'", 4, "FC002"}};
  // Index 9 is the TRANSACTION_FAILURE case, which the first run moved to BK201. The same order
  // must now be refused with FC002.
  const std::vector<int32_t> withdrawn = {ids[9]};
  rs = PaymentDatabase::NewUpdate()->CancelPaymentList(db_.Descriptor(42), Vec({Variant(ids[9])}));
  ExpectOutcomes(rs, 0, again, withdrawn, Variant::Null());
}

TEST_F(PaymentListsTest, SubmitPaymentListLogCountsTheStatesWithoutChangingOrders) {
  // NULL and the states of a submission on its way give outcome 1 with no code. Any other state
  // here gives outcome 2 with the state itself as the fail code, so the empty text gives 2 with an
  // empty code. NULL and '' therefore differ here, although a withdrawal treats them alike.
  const std::vector<StateCase> cases = {
      {"NULL", 1, ""},
      {"'WILLSUBMIT'", 1, ""},
      {"'SUBMIT_SUCCESSE'", 1, ""},
      {"'transaction_success'", 1, ""},
      {"''", 2, ""},
      {"'TRANSACTION_FAILURE'", 2, "TRANSACTION_FAILURE"},
      {"'BK201'", 2, "BK201"},
      {"'EXCEPTION'", 2, "EXCEPTION"},
  };
  const std::vector<int32_t> ids = AddOrders(cases);
  // This operation takes dictionaries, not bare ids. One without FInterID and one naming an
  // unknown order come first, and both must be passed over without a row or an error.
  auto list = Vec({Variant(Dict({})), Variant(Dict({{"FInterID", Variant(9999)}}))});
  for (int32_t id : ids) list->Add(Variant(Dict({{"FInterID", Variant(id)}})));

  std::shared_ptr<Recordset> rs = PaymentDatabase::NewUpdate()->SubmitPaymentListLog(db_.Descriptor(3, "en"), list);
  ASSERT_NE(rs, nullptr);
  ExpectOutcomes(rs, 1, cases, ids, Variant("王芳"));
  // All eight orders must still have the submitter and message they were created with, since this
  // operation only logs.
  EXPECT_EQ(db_.Count("t_BK_Payment WHERE FSubmiterID=4 AND FReturnMessage='msg'"), static_cast<int32_t>(ids.size()));
  EXPECT_EQ(db_.Count("t_BK_Payment WHERE FSubmitState='BK201'"), 1);
}

TEST_F(PaymentListsTest, ListsWithoutOrdersReturnNothingOrAnEmptySet) {
  auto update = PaymentDatabase::NewUpdate();
  // A missing list and an empty one are treated alike: the result is a null pointer, not an empty
  // set.
  for (const auto& list : {std::shared_ptr<Vector>(), Vec({})}) {
    EXPECT_EQ(update->CancelPaymentList(db_.Descriptor(), list), nullptr);
    EXPECT_EQ(update->SubmitPaymentListLog(db_.Descriptor(), list), nullptr);
  }
  // Not even the descriptor is read for an empty list.
  EXPECT_EQ(update->CancelPaymentList("not a descriptor", Vec({})), nullptr);

  // A list that has entries but names no existing order is a different case: it gives a real set
  // with all its columns and no rows, and the log stays empty.
  std::shared_ptr<Recordset> rs = update->CancelPaymentList(db_.Descriptor(), Vec({Variant(9998), Variant(9999)}));
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(ColumnNames(*rs), kOutcomeColumns);
  EXPECT_EQ(rs->RecordCount(), 0);
  rs = update->SubmitPaymentListLog(db_.Descriptor(), Vec({Variant(Dict({{"FInterID", Variant(9999)}}))}));
  EXPECT_EQ(ColumnNames(*rs), kOutcomeColumns);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(db_.Count("t_BK_PaymentLog"), 0);
}

TEST_F(PaymentListsTest, BatchDeleteTakesFailedOrUnsubmittedOrdersOfTheTwoSourceKinds) {
  // An order goes only if both conditions hold: its source is SCPaySett or SCTransfer in any
  // letter case, and its state is NULL, empty or TRANSACTION_FAILURE. A NULL source matches
  // neither kind, so that order stays.
  const struct {
    const char* source;
    const char* state;
    bool deleted;
  } cases[] = {
      {"'SCPaySett'", "NULL", true},
      {"'SCTransfer'", "''", true},
      {"'scpaysett'", "'TRANSACTION_FAILURE'", true},
      {"'SCPaySett'", "'SUBMIT_SUCCESSE'", false},
      {"'SCTransfer'", "'BK201'", false},
      {"'Manual'", "NULL", false},
      {"NULL", "NULL", false},
  };
  std::vector<int32_t> ids;
  auto list = Vec({Variant(9999)});
  for (const auto& c : cases) {
    ids.push_back(db_.AddOrder("FSource,FSubmitState", std::string(c.source) + "," + c.state));
    list->Add(Variant(ids.back()));
  }
  // This order meets both conditions but is not in the list, which shows that the ids limit the
  // deletion.
  const int32_t unlisted = db_.AddOrder("FSource", "'SCPaySett'");

  const Variant result = PaymentDatabase::NewUpdate()->BatchDelete(db_.Descriptor(), list);
  ASSERT_TRUE(result.IsObject());
  std::shared_ptr<Recordset> rs = result.As<Recordset>();
  ASSERT_NE(rs, nullptr);
  // The caller gets a record set object that is already closed and detached, so there are no rows
  // to read from it.
  EXPECT_EQ(rs->State(), ado::kStateClosed);
  EXPECT_EQ(rs->ActiveConnection(), nullptr);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].source) + " " + cases[i].state);
    EXPECT_EQ(db_.Count("t_BK_Payment WHERE FInterID=" + std::to_string(ids[i])), cases[i].deleted ? 0 : 1);
  }
  EXPECT_EQ(db_.Count("t_BK_Payment WHERE FInterID=" + std::to_string(unlisted)), 1);
}

TEST_F(PaymentListsTest, FailuresComeBackThroughTheHandlerWithNothingWritten) {
  // The order could be both withdrawn and deleted, so if one of the failing calls did part of its
  // work, its state or its existence would show it.
  const int32_t id = db_.AddOrder("FSource,FSubmitState", "'SCPaySett','TRANSACTION_FAILURE'");
  auto update = PaymentDatabase::NewUpdate();
  const std::string dsn = db_.Descriptor();
  // Where a bad entry is paired with the valid id, the valid one comes first, so a call that wrote
  // entry by entry would be caught. "3000000000" is numeric but above 2147483647, hence an
  // overflow and not a type mismatch. A null description means the text is not compared.
  const struct {
    const char* name;
    std::function<void()> call;
    const char* source;
    int32_t number;  // 0: the database's error
    const char* description;
  } cases[] = {
      {"withdrawal, id no number", [&] { update->CancelPaymentList(dsn, Vec({Variant(id), Variant("x")})); },
       "Tallo_Bank.Update.CancelPaymentList", errors::kTypeMismatch, "Type mismatch"},
      {"withdrawal, id with a fraction", [&] { update->CancelPaymentList(dsn, Vec({Variant(id), Variant(1.5)})); },
       "Tallo_Bank.Update.CancelPaymentList", errors::kTypeMismatch, "Type mismatch"},
      {"withdrawal, bad descriptor", [&] { update->CancelPaymentList("UserID=1;UserID=2", Vec({Variant(id)})); },
       "Tallo_Bank.Update.CancelPaymentList", errors::kKeyAlreadyPresent, nullptr},
      {"submission, item no dictionary", [&] { update->SubmitPaymentListLog(dsn, Vec({Variant(id)})); },
       "Tallo_Bank.Update.SubmitPaymentListLog", errors::kTypeMismatch, "Type mismatch"},
      {"submission, item nothing", [&] { update->SubmitPaymentListLog(dsn, Vec({Variant::Nothing()})); },
       "Tallo_Bank.Update.SubmitPaymentListLog", errors::kObjectNotSet, nullptr},
      {"submission, id empty", [&] { update->SubmitPaymentListLog(dsn, Vec({Variant(Dict({{"FInterID", Variant("")}}))})); },
       "Tallo_Bank.Update.SubmitPaymentListLog", errors::kTypeMismatch, nullptr},
      {"deletion, no list", [&] { update->BatchDelete(dsn, nullptr); }, "TALLO_BANK.Update.BatchDelete ",
       errors::kObjectNotSet, "Object variable or With block variable not set"},
      {"deletion, empty list", [&] { update->BatchDelete(dsn, Vec({})); }, "TALLO_BANK.Update.BatchDelete ", 0,
       "Incorrect syntax near ')'."},
      {"deletion, id out of range", [&] { update->BatchDelete(dsn, Vec({Variant(id), Variant("3000000000")})); },
       "TALLO_BANK.Update.BatchDelete ", errors::kOverflow, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = Raised(c.call);
    // rfind with position 0 tests for a prefix: the source must begin with the operation's name
    // and a line break, and whatever follows is left open. The trailing blank in the BatchDelete
    // name is part of the text.
    EXPECT_EQ(e.source().rfind(std::string(c.source) + "\r\n", 0), 0u) << e.source();
    if (c.number != 0) {
      EXPECT_EQ(e.number(), c.number);
    }
    if (c.description) {
      EXPECT_EQ(e.description(), c.description);
    }
    EXPECT_EQ(db_.Count("t_BK_PaymentLog"), 0);
    // This also covers deletion, because a deleted order would have no state to return.
    EXPECT_EQ(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)),
              Variant("TRANSACTION_FAILURE"));
  }
}

}  // namespace
}  // namespace tallo
