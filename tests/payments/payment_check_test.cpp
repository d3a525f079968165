// Check, uncheck and cancellation of payment orders on a schema-built database: the rules of the check
// with their messages in two languages, the profile switches, the rights check, the per-order answers of
// BatchCheck, and which orders CancelPayment deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payments/payment_database.h"
#include "platform/wire_encoding.h"

namespace tallo {
namespace {

using testing_support::PaymentDatabase;
using testing_support::Raised;
using testing_support::Vec;

// Users of the demo rows: 2 prepares the orders, 1 and 3 may check, 2 and 4 may not.
constexpr int kPreparer = 2;
constexpr int kChecker = 3;

class PaymentCheckTest : public ::testing::Test {
 protected:
  PaymentCheckTest() : db_("payment_check") {}

  void Check(int user, int32_t id, int32_t status, std::string_view language = "chs") {
    PaymentDatabase::NewUpdate()->Check(db_.Descriptor(user, language), id, status);
  }
  Variant CheckerOf(int32_t id) const {
    return db_.Scalar("SELECT FCheckerID FROM t_BK_Payment WHERE FInterID=" + std::to_string(id));
  }
  bool HasCheckTime(int32_t id) const {
    return !db_.Scalar("SELECT FCheckTime FROM t_BK_Payment WHERE FInterID=" + std::to_string(id)).IsNull();
  }
  bool Exists(int32_t id) const { return db_.Count("t_BK_Payment WHERE FInterID=" + std::to_string(id)) == 1; }

  PaymentDatabase db_;
};

TEST_F(PaymentCheckTest, CheckAndUncheckWriteTheCheckerAndTheLog) {
  const int32_t id = db_.AddOrder();
  Check(kChecker, id, 1);
  EXPECT_EQ(CheckerOf(id), Variant(kChecker));
  EXPECT_TRUE(HasCheckTime(id));

  Check(kChecker, id, 0, "en");
  EXPECT_EQ(CheckerOf(id), Variant(-5));
  EXPECT_FALSE(HasCheckTime(id));

  const std::string n = std::to_string(id);
  EXPECT_EQ(db_.OperationLog(), (std::vector<std::string>{"付款单审核:" + n, "Payment order check:" + n}));
  EXPECT_EQ(db_.Count("t_Log WHERE FFunctionID='WB00004' AND FType=5"), 2);
}

TEST_F(PaymentCheckTest, AStatusOtherThanCheckOrUncheckIsRefusedBeforeAnythingRuns) {
  // A checked and an unchecked order, so that neither direction can have been taken quietly.
  const int32_t checked = db_.AddOrder("FCheckerID", std::to_string(kChecker));
  const int32_t open = db_.AddOrder();
  const struct {
    int32_t status;
    const char* language;
    const char* expected;
  } cases[] = {
      {2, "chs", "审核状态2无效：只能为1（审核）或0（反审核）！"},
      {-1, "en", "Check status -1 is not valid: it must be 1 (check) or 0 (uncheck)!"},
      {5, "cht", "審核狀態5無效：只能為1（審核）或0（反審核）！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string descriptor = db_.Descriptor(kChecker, c.language);
    const Error single = Raised([&] { Check(kChecker, checked, c.status, c.language); });
    const Error batch = Raised([&] {
      PaymentDatabase::NewUpdate()->BatchCheck(descriptor, Vec({Variant(open), Variant(checked)}), c.status);
    });
    for (const auto& [e, source] : {std::pair{single, "Tallo_Bank.Update.Check"},
                                    std::pair{batch, "Tallo_Bank.Update.BatchCheck"}}) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), source);
      EXPECT_EQ(e.description(), c.expected);
    }
  }
  EXPECT_EQ(CheckerOf(checked), Variant(kChecker));
  EXPECT_TRUE(CheckerOf(open).IsNull());
  EXPECT_EQ(db_.Count("t_Log"), 0);
}

TEST_F(PaymentCheckTest, BatchCheckWithAnIdThatIsNoWholeNumberTouchesNoOrder) {
  const int32_t a = db_.AddOrder();
  const int32_t b = db_.AddOrder();
  const struct {
    Variant bad;
    int32_t number;
  } cases[] = {
      {Variant(2.5), errors::kTypeMismatch},
      {Variant("x"), errors::kTypeMismatch},
      {Variant(std::to_string(b) + ".00000000000000001"), errors::kTypeMismatch},
      {Variant(), errors::kTypeMismatch},
      {Variant(int64_t{1} << 31), errors::kOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToWire(c.bad).dump());
    const Error e = Raised([&] {
      PaymentDatabase::NewUpdate()->BatchCheck(db_.Descriptor(kChecker), Vec({Variant(a), c.bad}), 1);
    });
    EXPECT_EQ(e.number(), c.number);
  }
  EXPECT_TRUE(CheckerOf(a).IsNull());
  EXPECT_TRUE(CheckerOf(b).IsNull());
  EXPECT_EQ(db_.Count("t_Log"), 0);
}

TEST_F(PaymentCheckTest, CheckRefusals) {
  const struct {
    const char* name;
    const char* columns;
    const char* values;
    int preparer;
    int user;
    int32_t status;
    bool missing;
    const char* source;
    const char* chs;
    const char* en;
  } cases[] = {
      {"missing order", "", "", kPreparer, kChecker, 1, true, "Check", "单据%1不存在或已被删除！",
       "Document %1 does not exist or has been deleted!"},
      {"uncheck, never checked", "", "", kPreparer, kChecker, 0, false, "Check", "付款单%1未审核，不能进行反审核！",
       "Payment order %1 has not been checked and cannot be unchecked!"},
      {"uncheck, unchecked before", "FCheckerID", "-5", kPreparer, kChecker, 0, false, "Check",
       "付款单%1未审核，不能进行反审核！", "Payment order %1 has not been checked and cannot be unchecked!"},
      {"uncheck, with the bank", "FCheckerID,FSubmitState", "3,'TRANSACTION_FAILURE'", kPreparer, kChecker, 0, false,
       "Check", "付款单%1已提交银行，不能进行反审核！",
       "Payment order %1 has been submitted to the bank and cannot be unchecked!"},
      {"uncheck, invalidated in other case", "FCheckerID,FSubmitState", "3,'invalidated'", kPreparer, kChecker, 0,
       false, "Check", "付款单%1已提交银行，不能进行反审核！",
       "Payment order %1 has been submitted to the bank and cannot be unchecked!"},
      {"uncheck by another user", "FCheckerID", "1", kPreparer, kChecker, 0, false, "Check",
       "只有原审核人才能对付款单%1进行反审核操作！", "Only the original checker can uncheck payment order %1!"},
      {"uncheck of checker 0 by another user", "FCheckerID", "0", kPreparer, kChecker, 0, false, "Check",
       "只有原审核人才能对付款单%1进行反审核操作！", "Only the original checker can uncheck payment order %1!"},
      {"check, already checked", "FCheckerID", "1", kPreparer, kChecker, 1, false, "Check",
       "付款单%1已审核，不能再次审核！", "Payment order %1 has already been checked and cannot be checked again!"},
      {"check of one's own order", "", "", kChecker, kChecker, 1, false, "Check",
       "付款单%1的审核人与业务系统提交人不能为同一人！",
       "The checker of payment order %1 must not be the person who submitted it from the business system!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = c.missing ? 999 : db_.AddOrder(c.columns, c.values, c.preparer);
    const Variant checker_before = CheckerOf(id);
    for (std::string_view language : {"chs", "en"}) {
      const int logs = db_.Count("t_Log");
      const Error e = Raised([&] { Check(c.user, id, c.status, language); });
      std::string expected = language == "chs" ? c.chs : c.en;
      expected.replace(expected.find("%1"), 2, std::to_string(id));
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), c.source);
      EXPECT_EQ(e.description(), expected);
      EXPECT_EQ(CheckerOf(id), checker_before);
      EXPECT_EQ(db_.Count("t_Log"), logs);
    }
  }
}

TEST_F(PaymentCheckTest, ChecksTheRulesLetThrough) {
  const struct {
    const char* name;
    const char* columns;
    const char* values;
    int preparer;
    int32_t status;
    const char* own_order_switch;
    Variant checker_after;
  } cases[] = {
      {"uncheck, no state", "FCheckerID", "3", kPreparer, 0, "0", Variant(-5)},
      {"uncheck, empty state", "FCheckerID,FSubmitState", "3,''", kPreparer, 0, "0", Variant(-5)},
      {"uncheck, invalidated", "FCheckerID,FSubmitState", "3,'INVALIDATED'", kPreparer, 0, "0", Variant(-5)},
      {"uncheck, withdrawn", "FCheckerID,FSubmitState", "3,'BK201'", kPreparer, 0, "0", Variant(-5)},
      {"check, checker 0", "FCheckerID", "0", kPreparer, 1, "0", Variant(kChecker)},
      {"check, unchecked before", "FCheckerID", "-5", kPreparer, 1, "0", Variant(kChecker)},
      {"check with the bank", "FSubmitState", "'WILLSUBMIT'", kPreparer, 1, "0", Variant(kChecker)},
      {"own order allowed", "", "", kChecker, 1, "1", Variant(kChecker)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_.SetSwitch("BankPayCheckOne", c.own_order_switch);
    const int32_t id = db_.AddOrder(c.columns, c.values, c.preparer);
    Check(kChecker, id, c.status);
    EXPECT_EQ(CheckerOf(id), c.checker_after);
  }
}

TEST_F(PaymentCheckTest, CheckIsRefusedWithoutTheRightOrWithCheckingSwitchedOff) {
  const int32_t id = db_.AddOrder("", "", 1);
  const Error no_right = Raised([&] { Check(4, id, 1); });
  EXPECT_EQ(no_right.number(), errors::kPermissionDenied);
  EXPECT_EQ(no_right.source(), "Tallo_Bank.Update.Check");

  db_.SetSwitch("BankPayCheck", "0");
  for (const auto& [language, expected] :
       {std::pair{"chs", "没有选择系统参数：银企互联－银行付款单需要审核，单据不需要审核。"},
        std::pair{"en", "The system parameter \"Bank-enterprise link – bank payment orders require checking\" is "
                        "not selected; documents do not need to be checked."}}) {
    const Error off = Raised([&] { Check(kChecker, id, 1, language); });
    EXPECT_EQ(off.number(), 5);
    EXPECT_EQ(off.source(), "Tallo_Bank.Update.CheckPayment");
    EXPECT_EQ(off.description(), expected);
  }
  EXPECT_TRUE(CheckerOf(id).IsNull());
  EXPECT_EQ(db_.Count("t_Log"), 0);
}

TEST_F(PaymentCheckTest, BatchCheckAnswersForEveryIdInOrder) {
  const int32_t a = db_.AddOrder();
  const int32_t b = db_.AddOrder("FCheckerID", "1");
  const std::string na = std::to_string(a);
  const std::string nb = std::to_string(b);
  const struct {
    const char* name;
    std::shared_ptr<Vector> ids;
    int32_t status;
    const char* language;
    std::vector<std::string> answers;
  } cases[] = {
      {"check", Vec({Variant(a), Variant(999), Variant(b)}), 1, "chs",
       {"付款单" + na + "审核成功!", "单据999不存在或已被删除！", "付款单" + nb + "已审核，不能再次审核！"}},
      {"uncheck in English, ids as text", Vec({Variant(na), Variant(nb)}), 0, "en",
       {"Payment order " + na + " unchecked successfully!", "Only the original checker can uncheck payment order " +
                                                                nb + "!"}},
      {"ids as whole numbers of other kinds", Vec({Variant(double(a)), Variant(" " + nb + ".0 ")}), 1, "chs",
       {"付款单" + na + "审核成功!", "付款单" + nb + "已审核，不能再次审核！"}},
      {"empty list", Vec({}), 1, "chs", {}},
      {"no list", nullptr, 1, "chs", {"Object variable or With block variable not set"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Vector> answers =
        PaymentDatabase::NewUpdate()->BatchCheck(db_.Descriptor(kChecker, c.language), c.ids, c.status);
    std::vector<std::string> texts;
    for (const Variant& answer : answers->Items()) texts.push_back(ToText(answer));
    EXPECT_EQ(texts, c.answers);
  }
  // The check of the first case, the uncheck of the second and the check of the third all stood.
  EXPECT_EQ(CheckerOf(a), Variant(kChecker));
  EXPECT_EQ(CheckerOf(b), Variant(1));
}

TEST_F(PaymentCheckTest, BatchCheckWithCheckingSwitchedOffChangesNothing) {
  const int32_t a = db_.AddOrder();
  const int32_t b = db_.AddOrder();
  db_.SetSwitch("BankPayCheck", "0");
  std::shared_ptr<Vector> answers =
      PaymentDatabase::NewUpdate()->BatchCheck(db_.Descriptor(kChecker), Vec({Variant(a), Variant(b)}));
  ASSERT_EQ(answers->Count(), 2);
  for (const Variant& answer : answers->Items()) {
    EXPECT_EQ(ToText(answer), "没有选择系统参数：银企互联－银行付款单需要审核，单据不需要审核。");
  }
  EXPECT_TRUE(CheckerOf(a).IsNull());
  EXPECT_TRUE(CheckerOf(b).IsNull());

  const Error no_right = Raised([&] { PaymentDatabase::NewUpdate()->BatchCheck(db_.Descriptor(4), Vec({Variant(a)})); });
  EXPECT_EQ(no_right.number(), errors::kPermissionDenied);
}

TEST_F(PaymentCheckTest, CancelPaymentDeletesOnlyWhatIsNeitherCheckedNorWithTheBank) {
  const struct {
    const char* name;
    const char* columns;
    const char* values;
    const char* check_switch;
    const char* chs;  // nullptr: deleted
    const char* en;
  } cases[] = {
      {"new", "", "", "1", nullptr, nullptr},
      {"unchecked again", "FCheckerID", "-5", "1", nullptr, nullptr},
      {"checker 0", "FCheckerID", "0", "1", nullptr, nullptr},
      {"withdrawn", "FSubmitState", "'BK201'", "1", nullptr, nullptr},
      {"checked, checking off", "FCheckerID", "3", "0", nullptr, nullptr},
      {"checked", "FCheckerID", "3", "1", "银行付款单%1已经审核，不能撤销！",
       "Bank payment order %1 has already been checked and cannot be cancelled!"},
      {"with the bank", "FSubmitState", "'WILLSUBMIT'", "1", "银行付款单%1已经提交银行，不能撤销！",
       "Bank payment order %1 has already been submitted to the bank and cannot be cancelled!"},
      {"checked and with the bank, checking off", "FCheckerID,FSubmitState", "3,'EXCEPTION'", "0",
       "银行付款单%1已经提交银行，不能撤销！",
       "Bank payment order %1 has already been submitted to the bank and cannot be cancelled!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_.SetSwitch("BankPayCheck", c.check_switch);
    const int32_t id = db_.AddOrder(c.columns, c.values);
    if (!c.chs) {
      EXPECT_TRUE(PaymentDatabase::NewUpdate()->CancelPayment(db_.Descriptor(), id));
      EXPECT_FALSE(Exists(id));
      continue;
    }
    for (std::string_view language : {"chs", "en"}) {
      const Error e = Raised([&] { PaymentDatabase::NewUpdate()->CancelPayment(db_.Descriptor(1, language), id); });
      std::string expected = language == "chs" ? c.chs : c.en;
      expected.replace(expected.find("%1"), 2, std::to_string(id));
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), "Tallo_Bank.Update.CancelPayment");
      EXPECT_EQ(e.description(), expected);
      EXPECT_TRUE(Exists(id));
    }
  }
  const Error missing = Raised([&] { PaymentDatabase::NewUpdate()->CancelPayment(db_.Descriptor(1, "en"), 999); });
  EXPECT_EQ(missing.number(), 5);
  EXPECT_EQ(missing.description(), "Bank payment order 999 does not exist!");
}

}  // namespace
}  // namespace tallo
