// pain.001 files of the checked orders not yet submitted: grouped by paying account with the right
// counts and sums, valid under the message's schema (as xmllint checks it too, for both versions),
// refused whole for an order whose fingerprint does not verify, and marked as submitted in the same
// unit of work as the export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files_database.h"
#include "files/pain001_export.h"
#include "host/method_table.h"

namespace tallo {
namespace {

using testing_support::Dict;
using testing_support::FilesDatabase;

// GoogleTest builds a new fixture object for each test, so db_ is constructed anew and the orders
// of one test are not carried into the next through it.
class Pain001ExportTest : public ::testing::Test {
 protected:
  Pain001ExportTest() : db_("pain001") {}

  // A new order through Create (so with its fingerprint), checked by user 3.
  int32_t CheckedOrder(int account, const char* bank, const char* amount, bool urgent = false) {
    // Create comes first because it returns the id and stores the fingerprint. The checker is then
    // written straight to the row. Orders made this way do export, so setting FCheckerID
    // afterwards does not upset the fingerprint, while changing FAmt does, as a test below shows.
    auto properties = FilesDatabase::OrderProperties();
    properties->Value("FPayAcntID", Variant(account));
    // Any account other than 1 gets the number of demo account 5, so callers should pass 1 or 5 to
    // keep the id and the number in step.
    properties->Value("FPayAcntNumber", Variant(account == 1 ? "0200001009000012345" : "0200001009000067890"));
    properties->Value("FRecBank", Variant(bank));
    properties->Value("FRecBranchNumber", Variant("102100099996"));
    properties->Value("FAmt", Variant(amount));
    properties->Value("FUrgent", Variant(urgent));
    // Holds characters that XML reserves, so the export has to escape them.
    properties->Value("FPurpose", Variant("rent & <fees>"));
    const int32_t id = FilesDatabase::NewUpdate()->Create(db_.Descriptor(), properties);
    db_.Exec("Update t_BK_Payment Set FCheckerID=3 Where FInterID=" + std::to_string(id));
    return id;
  }

  // Without ids the export chooses the orders itself, taking those that are checked and not yet
  // submitted. Without mark the orders stay as they are and can be exported again, which the loop
  // over both versions needs.
  files::ExportResult Export(files::Pain001Version version, std::vector<int32_t> ids = {}, bool mark = false) {
    files::ExportRequest request;
    request.version = version;
    request.payment_ids = std::move(ids);
    request.mark_submitted = mark;
    return files::ExportPain001(db_.Descriptor(), request);
  }

  FilesDatabase db_;
};

bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }

TEST_F(Pain001ExportTest, BothVersionsGroupTheOrdersByPayingAccountAndValidateUnderXmllint) {
  // The accounts come in the order 1, 5, 1, so a result of a, c, b shows that the orders were
  // grouped and not just listed by id.
  const int32_t a = CheckedOrder(1, "ICBKCNBJ", "100.50", true), b = CheckedOrder(5, "Agricultural Bank", "20"),
                c = CheckedOrder(1, "Agricultural Bank", "0.25");
  db_.AddOrder();                                            // not checked
  CheckedOrder(1, "X", "5");
  // The highest id is the order created on the line before, whose return value is not kept. No
  // other order may be created between the two lines.
  db_.Exec("Update t_BK_Payment Set FSubmitState='WILLSUBMIT' Where FInterID=(Select Max(FInterID) From t_BK_Payment)");
  for (const auto& [version, schema, bic] :
       {std::tuple{files::Pain001Version::k09, "pain.001.001.09.xsd", "<BICFI>ICBKCNBJ</BICFI>"},
        std::tuple{files::Pain001Version::k03, "pain.001.001.03.xsd", "<BIC>ICBKCNBJ</BIC>"}}) {
    SCOPED_TRACE(schema);
    const files::ExportResult result = Export(version);
    EXPECT_EQ(result.payments, (std::vector<int32_t>{a, c, b}));
    EXPECT_EQ(result.total.ToString(), "120.75");
    const std::string& xml = result.xml;
    // The totals of the whole message: 100.50 + 20 + 0.25 = 120.75 for three orders. The line
    // break and the blanks are part of the text looked for, so a change of the indentation shows
    // here too.
    EXPECT_TRUE(Has(xml, "<NbOfTxs>3</NbOfTxs>\n      <CtrlSum>120.75</CtrlSum>")) << xml;
    // The block of account 1 with orders a and c: 100.50 + 0.25 = 100.75. The next line is the
    // block of account 5 with order b alone.
    EXPECT_TRUE(Has(xml, "<NbOfTxs>2</NbOfTxs>\n      <CtrlSum>100.75</CtrlSum>")) << xml;
    EXPECT_TRUE(Has(xml, "<NbOfTxs>1</NbOfTxs>\n      <CtrlSum>20</CtrlSum>")) << xml;
    // The order's id serves as its end-to-end id. Status reports name the orders by the same id,
    // so the two sides have to agree.
    EXPECT_TRUE(Has(xml, "<EndToEndId>" + std::to_string(a) + "</EndToEndId>")) << xml;
    EXPECT_TRUE(Has(xml, "<InstrPrty>HIGH</InstrPrty>")) << xml;
    EXPECT_TRUE(Has(xml, bic)) << xml;
    EXPECT_TRUE(Has(xml, "<MmbId>102100099996</MmbId>")) << xml;
    // The amount was given as 100.50 and is written without its trailing zero.
    EXPECT_TRUE(Has(xml, "<InstdAmt Ccy=\"CNY\">100.5</InstdAmt>")) << xml;
    EXPECT_TRUE(Has(xml, "<Ustrd>rent &amp; &lt;fees&gt;</Ustrd>")) << xml;
    const std::string file = db_.WriteFile("out.xml", xml);
    // The quotes keep paths with blanks in one piece. The tool's own messages are dropped, so a
    // failure prints the XML instead. The test needs xmllint on the path, as a missing command
    // also gives a result other than 0.
    const std::string command = "xmllint --noout --schema '" + std::string(TALLO_SOURCE_DIR) + "/resources/iso20022/" +
                                schema + "' '" + file + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << xml;
  }
  // Neither export asked for marking, so no order may carry a message id.
  EXPECT_EQ(db_.Count("t_BK_Payment Where FPackageID Is Not Null"), 0);
}

TEST_F(Pain001ExportTest, AnOrderWhoseFingerprintDoesNotVerifyRefusesTheFileNamingEachSuchOrder) {
  const int32_t good = CheckedOrder(1, "Bank", "10"), changed = CheckedOrder(1, "Bank", "11"),
                other = CheckedOrder(5, "Bank", "12");
  // Writes the amount past the methods, so the stored fingerprint still belongs to the old one.
  // The two orders have different paying accounts, so the message must gather ids across the
  // groups.
  db_.Exec("Update t_BK_Payment Set FAmt=99 Where FInterID In (" + std::to_string(changed) + "," + std::to_string(other) + ")");
  const Error e = testing_support::Raised([&] { Export(files::Pain001Version::k09, {}, true); });
  EXPECT_EQ(e.description(), "the fingerprint of these payment orders does not verify: " + std::to_string(changed) + ", " +
                                 std::to_string(other));
  // Marking was asked for, yet the order called good stays unmarked as well, since the file is
  // refused as a whole.
  EXPECT_EQ(db_.Count("t_BK_Payment Where FSubmitState Is Not Null"), 0);
  // Asked for by its id, the good order exports although the changed ones are still in the table:
  // an order outside the request does not block it.
  EXPECT_EQ(Export(files::Pain001Version::k09, {good}).payments, std::vector<int32_t>{good});
}

TEST_F(Pain001ExportTest, OrdersAskedForMustBeCheckedAndNotYetWithTheBank) {
  const int32_t checked = CheckedOrder(1, "Bank", "10");
  const int32_t unchecked = db_.AddOrder();
  // One id is an order without a checker and 777 has no order. Both are named in the same message,
  // and the checked order is not.
  const Error e = testing_support::Raised([&] { Export(files::Pain001Version::k09, {checked, unchecked, 777}); });
  EXPECT_EQ(e.description(), "not checked orders waiting for the bank: " + std::to_string(unchecked) + ", 777");
}

TEST_F(Pain001ExportTest, MarkingSetsWillSubmitAndTheMessageIdOnlyWhenTheWholeExportSucceeds) {
  const int32_t a = CheckedOrder(1, "Bank", "10"), b = CheckedOrder(5, "Bank", "20");
  files::ExportRequest request;
  request.mark_submitted = true;
  // The third argument is called within the export, and its error stands for a file that cannot be
  // written. Marking must be undone or not yet done when it fails.
  EXPECT_THROW(files::ExportPain001(db_.Descriptor(), request,
                                    [](const std::string&) { throw Error(5, "test", "the disk is full"); }),
               Error);
  EXPECT_EQ(db_.Count("t_BK_Payment Where FSubmitState Is Not Null Or FPackageID Is Not Null"), 0);

  // The same request now succeeds, because the failed attempt left both orders waiting. They
  // belong to different accounts but share the id of the one message.
  const files::ExportResult result = files::ExportPain001(db_.Descriptor(), request);
  EXPECT_EQ(db_.Text("Select FInterID,FSubmitState,FPackageID From t_BK_Payment Order By FInterID"),
            (std::vector<std::string>{std::to_string(a) + "|WILLSUBMIT|" + result.message_id,
                                      std::to_string(b) + "|WILLSUBMIT|" + result.message_id}));
  // Submitted orders are not exported again.
  EXPECT_THROW(Export(files::Pain001Version::k09), Error);
}

TEST(FilesMethodsTest, TheMethodTableCarriesTheFilesClass) {
  ASSERT_NE(host::FindMethod("Tallo_Bank.Files.Import"), nullptr);
  // The lookup ignores case, so the name in small letters finds its method too.
  ASSERT_NE(host::FindMethod("tallo_bank.files.exportpain001"), nullptr);
  EXPECT_EQ(host::FindMethod("Tallo_Bank.Files.Import")->class_name, "Files");
}

}  // namespace
}  // namespace tallo
