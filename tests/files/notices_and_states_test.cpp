// Notifications (camt.054) taken in as arrival notices and status reports (pain.002) as submission
// states, through SaveBankNotice and UpdatePayState: what is stored, what is reported instead of
// guessed, and that taking a file again changes nothing (not even the operation log).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_import.h"
#include "files/files_database.h"
#include "platform/caller_transaction.h"

namespace tallo {
namespace {

using testing_support::FilesDatabase;

// Account 3 (bank type 105) gets a credit and a batch of two debits; the pending entry is left out.
const std::string kNotification =
    "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.08\"><BkToCstmrDbtCdtNtfctn>"
    "<GrpHdr><MsgId>N</MsgId></GrpHdr><Ntfctn><Id>N-1</Id><Acct><Id><Othr><Id>44050148000100000123</Id></Othr></Id>"
    "<Svcr><FinInstnId><BICFI>PCBCCNBJ</BICFI></FinInstnId></Svcr></Acct>"
    "<Ntry><NtryRef>R-1</NtryRef><Amt Ccy=\"CNY\">88.80</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>"
    "<BookgDt><DtTm>2024-03-05T11:00:00</DtTm></BookgDt><AcctSvcrRef>B-1</AcctSvcrRef><NtryDtls><TxDtls><Refs>"
    "<EndToEndId>E-1</EndToEndId></Refs><RltdPties><Dbtr><Pty><Nm>Payer</Nm></Pty></Dbtr></RltdPties></TxDtls>"
    "</NtryDtls></Ntry>"
    "<Ntry><NtryRef>R-2</NtryRef><Amt Ccy=\"CNY\">30</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>"
    "<BookgDt><Dt>2024-03-05</Dt></BookgDt><AcctSvcrRef>B-2</AcctSvcrRef><NtryDtls>"
    "<TxDtls><Amt Ccy=\"CNY\">10</Amt></TxDtls><TxDtls><Amt Ccy=\"CNY\">20</Amt></TxDtls></NtryDtls></Ntry>"
    "<Ntry><NtryRef>R-3</NtryRef><Amt Ccy=\"CNY\">1</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts><Cd>PDNG</Cd></Sts>"
    "<BookgDt><Dt>2024-03-05</Dt></BookgDt></Ntry>"
    "</Ntfctn></BkToCstmrDbtCdtNtfctn></Document>";

// The order by serial number fixes the row order, so the list can be compared whole. Each row
// reads as its columns in this order, joined by "|", with an unset column shown as null.
constexpr const char* kNotices =
    "Select FBankType,FNoticeType,FSerialNumber,FTransTime,FAcntNumber,FAcntBank,FAmt,FCurrency,FOppName,FBankBillNo,"
    "FTraceNo,FFlag From t_BK_Notice Order By FSerialNumber";

TEST(NoticeImportTest, ANotificationStoresOneNoticePerBookedTransactionAndAgainReplacesThem) {
  FilesDatabase db("camt054");
  // R-1 holds one transaction and keeps its own reference. R-2 is one entry of 30 with two
  // transactions, so it gives R-2-1 for 10 and R-2-2 for 20, both with the bank reference B-2.
  // They carry no end-to-end id, so their trace number is that reference with the position added,
  // where R-1 has E-1. A booking date without a time is stored as midnight.
  const std::vector<std::string> expected = {
      "105|REC|R-1|2024-03-05 11:00:00.000|44050148000100000123|PCBCCNBJ|88.8000|CNY|Payer|B-1|E-1|0",
      "105|PAY|R-2-1|2024-03-05 00:00:00.000|44050148000100000123|PCBCCNBJ|10.0000|CNY|null|B-2|B-2-1|0",
      "105|PAY|R-2-2|2024-03-05 00:00:00.000|44050148000100000123|PCBCCNBJ|20.0000|CNY|null|B-2|B-2-2|0",
  };
  // The second round takes in the same file and must find the same three rows. If the notices were
  // added instead of replaced, six would come back.
  for (int round = 0; round < 2; ++round) {
    const std::vector<files::ImportOutcome> outcomes = db.Import(kNotification);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].taken) << outcomes[0].error;
    // The count is 3 in the second round too: it tells how many notices the file gave, not how
    // many rows are new.
    EXPECT_EQ(outcomes[0].notices, 3);
    // R-3 has the status PDNG, so it is counted here and has no row in the expected list.
    EXPECT_EQ(outcomes[0].not_booked, 1);
    EXPECT_EQ(db.Text(kNotices), expected) << "round " << round;
  }
}

TEST(NoticeImportTest, ANotificationForAReadOnlyAccountIsRefusedWholeAsTheMethodRefusesIt) {
  FilesDatabase db("camt054ro");
  // Item 3 is the account kNotification names by its number, so the flag has to be set before the
  // import.
  db.Exec("Update t_BK_Acnt Set FReadOnly=1 Where FItemID=3");
  const std::vector<files::ImportOutcome> outcomes = db.Import(kNotification);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].taken);
  // The file holds three booked transactions, and a refusal must not leave even the first of them
  // behind.
  EXPECT_EQ(db.Count("t_BK_Notice"), 0);
}

// The status of the payment block is fixed at ACSP. A transaction that brings no status of its own
// is judged by it, which the order called accepted relies on.
std::string StatusReport(const std::string& transactions) {
  return "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.002.001.10\"><CstmrPmtStsRpt>"
         "<GrpHdr><MsgId>ST-1</MsgId></GrpHdr><OrgnlGrpInfAndSts><OrgnlMsgId>TB1</OrgnlMsgId></OrgnlGrpInfAndSts>"
         "<OrgnlPmtInfAndSts><OrgnlPmtInfId>TB1-1</OrgnlPmtInfId><PmtInfSts>ACSP</PmtInfSts>" +
         transactions + "</OrgnlPmtInfAndSts></CstmrPmtStsRpt></Document>";
}

// An empty status leaves the TxSts element out altogether instead of writing an empty one. The
// reason goes in as raw XML, so the caller has to pass complete elements.
std::string Transaction(const std::string& id, const std::string& status, const std::string& reason = "") {
  return "<TxInfAndSts><OrgnlEndToEndId>" + id + "</OrgnlEndToEndId>" +
         (status.empty() ? "" : "<TxSts>" + status + "</TxSts>") + reason + "</TxInfAndSts>";
}

TEST(StatusReportImportTest, EachStatusBecomesTheOrdersStateAndUnknownIdsAreReportedNotGuessed) {
  FilesDatabase db("pain002");
  // The orders are created in the order they are declared. The query below sorts by FInterID and
  // lists them in this same order, so a new order belongs at the matching place in both.
  const int32_t paid = db.AddOrder(), rejected = db.AddOrder(), pending = db.AddOrder(), accepted = db.AddOrder(),
                kept = db.AddOrder("FSubmitState", "'TRANSACTION_SUCCESS'");
  const std::string report = StatusReport(
      Transaction(std::to_string(paid), "ACSC") +
      Transaction(std::to_string(rejected), "RJCT",
                  "<StsRsnInf><Rsn><Cd>AC04</Cd></Rsn><AddtlInf>Account</AddtlInf><AddtlInf>closed</AddtlInf></StsRsnInf>") +
      Transaction(std::to_string(pending), "PDNG") + Transaction(std::to_string(accepted), "") +
      Transaction(std::to_string(kept), "RJCT") + Transaction("999999", "ACSC") + Transaction("ORDER-7", "ACSC"));
  const std::vector<files::ImportOutcome> outcomes = db.Import(report);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].taken) << outcomes[0].error;
  // Counts the orders whose state changed: paid, rejected, pending and accepted. The order kept as
  // paid and the two unknown ids are not among them.
  EXPECT_EQ(outcomes[0].states, 4);
  // One id is a number without an order and the other is no number at all. Both are handed back as
  // they were written in the file.
  EXPECT_EQ(outcomes[0].unknown_payments, (std::vector<std::string>{"999999", "ORDER-7"}));
  ASSERT_EQ(outcomes[0].warnings.size(), 1u);  // the paid order stays paid
  // The return message of the rejected order is the reason code followed by both information
  // texts, joined by blanks: AC04, Account and closed give "AC04 Account closed".
  EXPECT_EQ(db.Text("Select FInterID,FSubmitState,FReturnMessage From t_BK_Payment Order By FInterID"),
            (std::vector<std::string>{
                std::to_string(paid) + "|TRANSACTION_SUCCESS|null",
                std::to_string(rejected) + "|TRANSACTION_FAILURE|AC04 Account closed",
                std::to_string(pending) + "|WILLSUBMIT|null",
                std::to_string(accepted) + "|SUBMIT_SUCCESSE|null",  // the status of its payment block
                std::to_string(kept) + "|TRANSACTION_SUCCESS|null",
            }));
  // Taken after the first import, so that any entry the second one logs would show. The four
  // orders already have their states by then, hence the count of 0 below.
  const size_t logged = db.OperationLog().size();
  const std::vector<files::ImportOutcome> again = db.Import(report);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].states, 0);
  EXPECT_EQ(db.OperationLog().size(), logged);
}

// Inside a caller's transaction the import joins it: what it stores commits or rolls back with the
// caller's other work, and a refusal fails the import instead of being reported.
TEST(StatusReportImportTest, InsideACallersTransactionTheImportJoinsItAndARefusalRaises) {
  FilesDatabase db("joined");
  const int32_t id = db.AddOrder();
  {
    // The block ends this transaction before the second one begins, and the state is read in
    // between, after the rollback.
    CallerTransaction transaction;
    transaction.Begin();
    db.Import(StatusReport(Transaction(std::to_string(id), "ACSC")));
    transaction.Rollback();
  }
  // IsNull turns an unset state into an empty text. Had the import committed by itself,
  // TRANSACTION_SUCCESS would be read here.
  EXPECT_EQ(db.Text("Select IsNull(FSubmitState,'') From t_BK_Payment Where FInterID=" + std::to_string(id)),
            std::vector<std::string>{""});
  CallerTransaction transaction;
  transaction.Begin();
  // Outside a transaction an unknown account comes back as an outcome that was not taken. Here it
  // has to arrive as an error, so that the caller knows its unit of work has failed.
  const Error e = testing_support::Raised([&] {
    db.Import("<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.08\"><BkToCstmrStmt>"
              "<Stmt><Id>S</Id><Acct><Id><Othr><Id>NOPE</Id></Othr></Id></Acct></Stmt></BkToCstmrStmt></Document>");
  });
  EXPECT_NE(e.description().find("NOPE"), std::string::npos) << e.description();
  transaction.Rollback();
}

}  // namespace
}  // namespace tallo
