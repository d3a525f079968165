// The submission states the bank front end reports, on a schema-built database: which columns
// UpdatePayState writes for which arguments and what it logs, the submit log rows of WriteSubmitLog, the
// states SyncPaymentState copies from status notices (a notice whose trace number is no number among
// them), and BatchModifyState with its handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payments/payment_database.h"

namespace tallo {
namespace {

using testing_support::Dict;
using testing_support::PaymentDatabase;
using testing_support::Raised;
using testing_support::Row;

// The error text expected when an operation ends up with no statement to run: UpdatePayState
// without values, and SyncPaymentState for a bank that has no statement.
constexpr const char* kEmptyCommand = "Command text was not set for the command object.";

class SubmissionStateTest : public ::testing::Test {
 protected:
  SubmissionStateTest() : db_("submission_state") {}

  // Reads the columns UpdatePayState may write, with the submit time last so that a test can drop
  // it with pop_back. The order must exist, because the first row is taken without a check.
  Row Order(int32_t id) const {
    return db_.Rows("SELECT FPackageID,FSubmitState,FSubmiterID,FReturnMessage,FSubmitTime FROM t_BK_Payment "
                    "WHERE FInterID=" + std::to_string(id))[0];
  }

  PaymentDatabase db_;
};

TEST_F(SubmissionStateTest, UpdatePayStateWritesWhatIsGiven) {
  // An empty text or a submitter of 0 means "leave this column alone", so the expected row keeps
  // the old value there. A log row is due only when a state is given: the submitter alone, or
  // package and message together, log nothing.
  const struct {
    const char* name;
    const char* package;
    const char* state;
    int32_t submitter;
    const char* message;
    Row expected;  // package, state, submitter, message; submit time set when a submitter is given
    bool logged;
  } cases[] = {
      {"everything, with quotes", "PKG'9", "WILLSUBMIT", 9, "Bank said: 'ok'",
       {Variant("PKG'9"), Variant("WILLSUBMIT"), Variant(9), Variant("Bank said: 'ok'")}, true},
      {"submitter only", "", "", 4, "", {Variant("OLD"), Variant("OLDSTATE"), Variant(4), Variant("old")}, false},
      {"state only", "", "TRANSACTION_SUCCESS", 0, "",
       {Variant("OLD"), Variant("TRANSACTION_SUCCESS"), Variant::Null(), Variant("old")}, true},
      {"package and message", "PKG-2", "", 0, "E 失败",
       {Variant("PKG-2"), Variant("OLDSTATE"), Variant::Null(), Variant("E 失败")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new order with recognisable old values and no submitter, so a column
    // overwritten by mistake stands out.
    const int32_t id = db_.AddOrder("FPackageID,FSubmitState,FReturnMessage", "'OLD','OLDSTATE','old'");
    // The log keeps growing from case to case, so each case is measured against the count just
    // before its call.
    const int logs = db_.Count("t_Log");
    PaymentDatabase::NewUpdate()->UpdatePayState(db_.Descriptor(), id, c.package, c.state, c.submitter, c.message);
    Row row = Order(id);
    // The submit time is written together with the submitter and stays Null without one. Its value
    // depends on the clock, so only its presence is checked, and it is removed before the rows are
    // compared.
    EXPECT_EQ(row[4].IsNull(), c.submitter == 0);
    row.pop_back();
    EXPECT_EQ(row, c.expected);
    EXPECT_EQ(db_.Count("t_Log"), logs + (c.logged ? 1 : 0));
  }
}

TEST_F(SubmissionStateTest, UpdatePayStateStoresLongMessagesAndPackageIds) {
  const int32_t id = db_.AddOrder();
  // 2 + 997 + 1 gives 1000 characters, with a quote at the very end, where a cut made after
  // doubling the quotes would damage it.
  const std::string message = "E " + std::string(997, 'm') + "'";
  const std::string package(900, 'p');
  PaymentDatabase::NewUpdate()->UpdatePayState(db_.Descriptor(), id, package, "EXCEPTION", 0, message);
  EXPECT_EQ(Order(id)[0], Variant(package));
  EXPECT_EQ(Order(id)[1], Variant("EXCEPTION"));
  EXPECT_EQ(Order(id)[3], Variant(message));
  // Beyond the column the message is cut, by characters, and the state still stored.
  PaymentDatabase::NewUpdate()->UpdatePayState(db_.Descriptor(), id, "", "TRANSACTION_FAILURE", 0,
                                               "失" + std::string(8000, 'x'));
  EXPECT_EQ(Order(id)[1], Variant("TRANSACTION_FAILURE"));
  // The message had 8001 characters, one of them taking three bytes in UTF-8. The stored text
  // keeps that one and 7999 more, 8000 in all; a cut by bytes would have kept fewer.
  EXPECT_EQ(Order(id)[3], Variant("失" + std::string(7999, 'x')));
}

TEST_F(SubmissionStateTest, UpdatePayStateLogsTheStateEvenForAMissingOrder) {
  PaymentDatabase::NewUpdate()->UpdatePayState(db_.Descriptor(1, "en"), 999, "", "SUBMIT_SUCCESSE");
  PaymentDatabase::NewUpdate()->UpdatePayState(db_.Descriptor(), 998, "", "EXCEPTION");
  // The log text follows the language of the descriptor: English for "en", Chinese for the default
  // one. Both rows are written although neither order exists.
  EXPECT_EQ(db_.OperationLog(), (std::vector<std::string>{"Bank payment order: 999, bank submission state: SUBMIT_SUCCESSE",
                                                          "银行付款单：998，提交银行状态：EXCEPTION"}));
  // A missing order is not created by the update.
  EXPECT_EQ(db_.Count("t_BK_Payment"), 0);
}

TEST_F(SubmissionStateTest, UpdatePayStateWithNothingToStoreFails) {
  const int32_t id = db_.AddOrder();
  // Only the id is passed, so package, state, submitter and message all keep their defaults and
  // there is no column to set. The call fails instead of passing silently, and logs nothing.
  const Error e = Raised([&] { PaymentDatabase::NewUpdate()->UpdatePayState(db_.Descriptor(), id); });
  EXPECT_EQ(e.description(), kEmptyCommand);
  EXPECT_EQ(db_.Count("t_Log"), 0);
}

TEST_F(SubmissionStateTest, WriteSubmitLogStoresOneRowCutToTheColumns) {
  // The explicit length keeps the zero byte and the 'b' after it; built from the plain literal,
  // the string would end after 'a'.
  const std::string nul_data("a\0b", 3);
  // The operation is cut to 20 characters and the data to 2000, both counted in characters: one
  // Chinese character plus 2000 x keeps 1999 of the x. In the last case 1999 q and a quote make
  // exactly 2000, so the quote must survive and count as one character.
  const struct {
    const char* name;
    std::string operation;
    std::string data;
    std::string payment_id;
    std::string stored_operation;
    std::string stored_data;
  } cases[] = {
      {"plain", "SUBMIT", "{\"memo\":\"it's\"}", "12", "SUBMIT", "{\"memo\":\"it's\"}"},
      {"long texts", std::string(25, 'o'), std::string(2100, 'd'), " 7 ", std::string(20, 'o'), std::string(2000, 'd')},
      {"cut by characters", "提交", "数" + std::string(2000, 'x'), "-3", "提交", "数" + std::string(1999, 'x')},
      {"NUL removed after the cut", "OP", nul_data, "5", "OP", "ab"},
      {"quote at the cut", "OP", std::string(1999, 'q') + "'", "5", "OP", std::string(1999, 'q') + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the row of the previous case, so that exactly one row can be required below.
    db_.Exec("DELETE FROM t_BK_Log");
    PaymentDatabase::NewUpdate()->WriteSubmitLog(db_.Descriptor(3), 200, c.operation, c.data, c.payment_id);
    const auto rows = db_.Rows("SELECT FQVUserID,FBankType,FOptType,FPaymentID,FData FROM t_BK_Log");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Variant(3));
    EXPECT_EQ(rows[0][1], Variant(200));
    EXPECT_EQ(rows[0][2], Variant(c.stored_operation));
    // The id arrives as text and is stored as a number, so it goes through the same kind of
    // conversion here: " 7 " gives 7 and "-3" gives -3.
    EXPECT_EQ(rows[0][3], Variant(ToI4(Variant(c.payment_id))));
    EXPECT_EQ(rows[0][4], Variant(c.stored_data));
  }
}

TEST_F(SubmissionStateTest, WriteSubmitLogRefusesAPaymentIdThatIsNoWholeNumber) {
  for (const char* id : {"", "abc", "1.5", "99999999999"}) {
    SCOPED_TRACE(id);
    const Error e = Raised([&] { PaymentDatabase::NewUpdate()->WriteSubmitLog(db_.Descriptor(), 200, "OP", "data", id); });
    // 99999999999 is a whole number but does not fit into 32 bits, so it overflows. The empty
    // text, "abc" and "1.5" are type mismatches; the fraction is refused, not rounded.
    EXPECT_EQ(e.number(), std::string_view(id) == "99999999999" ? errors::kOverflow : errors::kTypeMismatch);
    EXPECT_EQ(db_.Count("t_BK_Log"), 0);
  }
  // The caller must be a user the security component knows.
  const Error unknown = Raised([&] { PaymentDatabase::NewUpdate()->WriteSubmitLog(db_.Descriptor(99), 200, "OP", "d", "1"); });
  EXPECT_EQ(unknown.number(), errors::kPermissionDenied);
  EXPECT_EQ(db_.Count("t_BK_Log"), 0);
}

// Adds status notices to the orders of the base fixture. A notice names its order only through the
// text in FTraceNo.
class SyncPaymentStateTest : public SubmissionStateTest {
 protected:
  // The trace number, flag and description go into the SQL as they are, so callers pass a quoted
  // text or NULL. Type, state and time are quoted here and must come without quotes. The default
  // time is shared, so tests about the order of reports have to pass their own.
  void AddNotice(int bank, const char* type, const std::string& trace_no, const char* state, const char* flag,
                 const char* description, int notice_flag = 0, const char* time = "2024-03-11") const {
    db_.Exec("INSERT INTO t_BK_Notice (FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FCurrency,"
             "FTraceNo,FRtnDesc,FRtnFlag,FSubmitState,FFlag) VALUES (" +
             std::to_string(bank) + ",'" + type + "','" + time + "','110902345610201','Account',0,'CNY'," + trace_no +
             "," + description + "," + flag + ",'" + state + "'," + std::to_string(notice_flag) + ")");
  }
};

TEST_F(SyncPaymentStateTest, CopiesTheReportedStatesIntoTheOrdersTheyName) {
  const int32_t plain = db_.AddOrder();
  const int32_t padded = db_.AddOrder();
  const int32_t no_description = db_.AddOrder();
  // This order and the next start with a state of their own, so a notice of another bank or
  // another type that was applied by mistake would change something visible.
  const int32_t other_bank = db_.AddOrder("FSubmitState", "'WILLSUBMIT'");
  const int32_t receipt = db_.AddOrder("FSubmitState", "'WILLSUBMIT'");
  const auto quoted = [](int32_t id, const std::string& around = "") { return "'" + around + std::to_string(id) + around + "'"; };
  // Trace numbers that are no whole number, and one too large for any order id, name no order and must
  // not stop the others.
  AddNotice(200, "DRT", "'X-1'", "EXCEPTION", "'E'", "'bad'");
  AddNotice(200, "DRT", "''", "EXCEPTION", "'E'", "'empty'");
  AddNotice(200, "DRT", "NULL", "EXCEPTION", "'E'", "'none'");
  AddNotice(200, "DRT", "'1.0'", "EXCEPTION", "'E'", "'fraction'");
  AddNotice(200, "DRT", "'99999999999999999999'", "EXCEPTION", "'E'", "'large'");
  // The only notice with FFlag 1. It is copied like the others, so this flag does not keep a
  // notice from being taken.
  AddNotice(200, "DRT", quoted(plain), "INVALIDATED", "'S'", "'Paid'", 1);
  // Blanks around the number and zeros in front of it are accepted: for order 2 the text ' 0002 '
  // still names order 2.
  AddNotice(200, "DRT", "' 000" + std::to_string(padded) + " '", "WILLSUBMIT", "'S'", "'Queued'");
  // The flag is given but the description is NULL. The state must be copied all the same, while
  // the message becomes Null and not just "F".
  AddNotice(200, "DRT", quoted(no_description), "EXCEPTION", "'F'", "NULL");
  // A valid number that belongs to no order changes nothing and raises no error.
  AddNotice(200, "DRT", "'9999'", "EXCEPTION", "'F'", "'missing order'");
  AddNotice(105, "DRT", quoted(other_bank), "EXCEPTION", "'F'", "'other bank'");
  AddNotice(200, "REC", quoted(receipt), "EXCEPTION", "'F'", "'receipt'");

  PaymentDatabase::NewUpdate()->SyncPaymentState(db_.Descriptor(), 200);

  const auto rows = db_.Rows("SELECT FInterID,FSubmitState,FReturnMessage FROM t_BK_Payment ORDER BY FInterID");
  ASSERT_EQ(rows.size(), 5u);
  // The message is the return flag, a blank and the description, here "S" and "Paid".
  EXPECT_EQ(rows[0], (Row{Variant(plain), Variant("INVALIDATED"), Variant("S Paid")}));
  EXPECT_EQ(rows[1], (Row{Variant(padded), Variant("WILLSUBMIT"), Variant("S Queued")}));
  EXPECT_EQ(rows[2], (Row{Variant(no_description), Variant("EXCEPTION"), Variant::Null()}));
  EXPECT_EQ(rows[3], (Row{Variant(other_bank), Variant("WILLSUBMIT"), Variant::Null()}));
  EXPECT_EQ(rows[4], (Row{Variant(receipt), Variant("WILLSUBMIT"), Variant::Null()}));
  // The notices themselves stay as they were.
  EXPECT_EQ(db_.Count("t_BK_Notice WHERE FFlag=0"), 10);
}

// Each case plays a list of steps on one order and checks the state at the end. Together they fix
// the rules: the newest report by time wins, the later added one wins a tie, a report is used
// once, and a TRANSACTION_SUCCESS order takes no report.
TEST_F(SyncPaymentStateTest, AnOrderTakesOnlyItsNewestReportAndEachReportOnce) {
  enum class Do { kReport, kSetState, kSync };
  struct Step {
    Do what;
    const char* state = "";
    const char* time = "";  // of a report
  };
  const Step sync{Do::kSync};
  // In the second case the 10:00 report is taken first, and the 09:00 one that arrives afterwards
  // must be ignored as older. In the last case the paid order passes over the 10:00 report; when
  // its state is then set to EXCEPTION by hand, the next sync must not bring that INVALIDATED
  // back.
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* expected;
  } cases[] = {
      {"an old INVALIDATED after TRANSACTION_SUCCESS",
       {{Do::kReport, "INVALIDATED", "2024-03-11 09:00"}, {Do::kReport, "TRANSACTION_SUCCESS", "2024-03-11 10:00"},
        sync, sync},
       "TRANSACTION_SUCCESS"},
      {"an old INVALIDATED arriving after TRANSACTION_SUCCESS was taken",
       {{Do::kReport, "TRANSACTION_SUCCESS", "2024-03-11 10:00"}, sync,
        {Do::kReport, "INVALIDATED", "2024-03-11 09:00"}, sync},
       "TRANSACTION_SUCCESS"},
      {"two reports out of order",
       {{Do::kReport, "SUBMIT_SUCCESSE", "2024-03-11 10:00"}, {Do::kReport, "WILLSUBMIT", "2024-03-11 09:00"}, sync},
       "SUBMIT_SUCCESSE"},
      {"an older report arriving after a newer one was taken",
       {{Do::kReport, "SUBMIT_SUCCESSE", "2024-03-11 10:00"}, sync, {Do::kReport, "WILLSUBMIT", "2024-03-11 09:00"},
        sync},
       "SUBMIT_SUCCESSE"},
      {"two reports of one time: the later one",
       {{Do::kReport, "WILLSUBMIT", "2024-03-11 10:00"}, {Do::kReport, "EXCEPTION", "2024-03-11 10:00"}, sync},
       "EXCEPTION"},
      {"a report taken, then a state set by hand, then sync again",
       {{Do::kReport, "EXCEPTION", "2024-03-11 10:00"}, sync, {Do::kSetState, "WILLSUBMIT"}, sync, sync},
       "WILLSUBMIT"},
      {"a re-delivered copy of a taken report after a state set by hand",
       {{Do::kReport, "EXCEPTION", "2024-03-11 10:00"}, sync, {Do::kSetState, "WILLSUBMIT"},
        {Do::kReport, "EXCEPTION", "2024-03-11 10:00"}, sync},
       "WILLSUBMIT"},
      {"a newer report after a state set by hand",
       {{Do::kReport, "EXCEPTION", "2024-03-11 10:00"}, sync, {Do::kSetState, "WILLSUBMIT"},
        {Do::kReport, "SUBMIT_SUCCESSE", "2024-03-11 11:00"}, sync},
       "SUBMIT_SUCCESSE"},
      {"a report for a TRANSACTION_SUCCESS order",
       {{Do::kSetState, "TRANSACTION_SUCCESS"}, {Do::kReport, "INVALIDATED", "2024-03-11 10:00"}, sync},
       "TRANSACTION_SUCCESS"},
      {"the report a paid order passed over does not reach it later",
       {{Do::kSetState, "TRANSACTION_SUCCESS"}, {Do::kReport, "INVALIDATED", "2024-03-11 10:00"}, sync,
        {Do::kSetState, "EXCEPTION"}, sync},
       "EXCEPTION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new order for each case gives a new trace number, so the notices of earlier cases, which
    // stay in the table, cannot affect this one.
    const int32_t id = db_.AddOrder("FSubmitState", "'WILLSUBMIT'");
    const std::string trace = "'" + std::to_string(id) + "'";
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Do::kReport: AddNotice(200, "DRT", trace, step.state, "'S'", "'report'", 0, step.time); break;
        case Do::kSetState:
          // A state set by hand goes through BatchModifyState. It can replace even
          // TRANSACTION_SUCCESS, which a report cannot.
          PaymentDatabase::NewUpdate()->BatchModifyState(
              db_.Descriptor(), Dict({{"FInterID", Variant(id)}, {"FSubmitState", Variant(step.state)}}));
          break;
        case Do::kSync: PaymentDatabase::NewUpdate()->SyncPaymentState(db_.Descriptor(), 200); break;
      }
    }
    EXPECT_EQ(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)),
              Variant(c.expected));
  }
}

TEST_F(SyncPaymentStateTest, OtherBanksHaveNoStatement) {
  const int32_t id = db_.AddOrder();
  // The notice is otherwise valid, so the failure below comes from the bank number 105 and not
  // from a lack of notices.
  AddNotice(105, "DRT", "'" + std::to_string(id) + "'", "EXCEPTION", "'F'", "'x'");
  const Error e = Raised([&] { PaymentDatabase::NewUpdate()->SyncPaymentState(db_.Descriptor(), 105); });
  EXPECT_EQ(e.description(), kEmptyCommand);
  // No id is needed in this query, because the order added above is the only one in the table.
  EXPECT_TRUE(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment").IsNull());
}

TEST_F(SubmissionStateTest, BatchModifyStateSetsOneOrdersState) {
  const int32_t id = db_.AddOrder();
  const int32_t other = db_.AddOrder();
  const Variant result = PaymentDatabase::NewUpdate()->BatchModifyState(
      db_.Descriptor(), Dict({{"FInterID", Variant(std::to_string(id))}, {"FSubmitState", Variant("O'K")}}));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)), Variant("O'K"));
  // The second order stays without a state, which shows that the update is limited to the given
  // id.
  EXPECT_TRUE(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(other)).IsNull());
}

TEST_F(SubmissionStateTest, BatchModifyStateWithoutAStateIsRefused) {
  const int32_t id = db_.AddOrder("FSubmitState", "'TRANSACTION_SUCCESS'");
  // A missing key, a mistyped one, Null, Empty and the empty text all count as no state. The order
  // starts as TRANSACTION_SUCCESS, so a state wiped by one of these calls would be noticed.
  const struct {
    const char* name;
    std::shared_ptr<Dictionary> param;
  } cases[] = {
      {"no state key", Dict({{"FInterID", Variant(id)}})},
      {"a mistyped key", Dict({{"FInterID", Variant(id)}, {"FSubmitStat", Variant("EXCEPTION")}})},
      {"Null", Dict({{"FInterID", Variant(id)}, {"FSubmitState", Variant::Null()}})},
      {"Empty", Dict({{"FInterID", Variant(id)}, {"FSubmitState", Variant()}})},
      {"the empty text", Dict({{"FInterID", Variant(id)}, {"FSubmitState", Variant("")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "en" descriptor fixes the language of the message compared below.
    const Error e = Raised([&] { PaymentDatabase::NewUpdate()->BatchModifyState(db_.Descriptor(1, "en"), c.param); });
    EXPECT_EQ(e.number(), errors::kInvalidProcedureCall);
    EXPECT_EQ(e.description(), "The bank submission state must not be empty!");
    // The operation's name stands twice in the source, with a line break between, and each time
    // with its trailing blank.
    EXPECT_EQ(e.source(), "TALLO_BANK.Update.BatchModifyState \r\nTALLO_BANK.Update.BatchModifyState ");
    EXPECT_EQ(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)),
              Variant("TRANSACTION_SUCCESS"));
  }
}

TEST_F(SubmissionStateTest, BatchModifyStateFailuresComeBackWithItsSource) {
  const int32_t id = db_.AddOrder();
  const struct {
    const char* name;
    std::shared_ptr<Dictionary> param;
    // 0 stands for an error whose number is not compared. It is used for the 31-character state,
    // which is too long for the column and must fail instead of being cut, unlike the message in
    // UpdatePayState.
    int32_t number;
  } cases[] = {
      {"no id", Dict({{"FSubmitState", Variant("X")}}), errors::kTypeMismatch},
      {"empty id", Dict({{"FInterID", Variant("")}, {"FSubmitState", Variant("X")}}), errors::kTypeMismatch},
      {"id no number", Dict({{"FInterID", Variant("1;DROP")}, {"FSubmitState", Variant("X")}}), errors::kTypeMismatch},
      {"no dictionary", nullptr, errors::kObjectNotSet},
      {"state too long for the column", Dict({{"FInterID", Variant(id)}, {"FSubmitState", Variant(std::string(31, 's'))}}),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = Raised([&] { PaymentDatabase::NewUpdate()->BatchModifyState(db_.Descriptor(), c.param); });
    if (c.number != 0) {
      EXPECT_EQ(e.number(), c.number);
    }
    EXPECT_EQ(e.source().rfind("TALLO_BANK.Update.BatchModifyState \r\n", 0), 0u) << e.source();
    // Only the last case names this order. Its state must still be Null, so the text that was too
    // long left nothing behind.
    EXPECT_TRUE(db_.Scalar("SELECT FSubmitState FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)).IsNull());
  }
}

}  // namespace
}  // namespace tallo
