// Statements taken in from camt.053, camt.052 and MT940 files: the lines and balances stored through
// the intake methods (checked against the rows in the database), what is left out (pending entries,
// unknown accounts, statements whose totals are wrong under --strict), that a refused statement or a
// malformed file stores nothing of itself, and that taking a file again changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_import.h"
#include "files/files_database.h"

namespace tallo {
namespace {

using testing_support::FilesDatabase;

constexpr const char* kAccount1 = "0200001009000012345";  // demo account 1
constexpr const char* kAccount5 = "0200001009000067890";  // demo account 5

// The code says which balance it is, such as OPBD for the opening and CLBD for the closing one.
// The amount has no sign of its own: a negative balance is written with DBIT.
std::string Balance(const char* code, const char* amount, const char* day, const char* sign = "CRDT") {
  return std::string("<Bal><Tp><CdOrPrtry><Cd>") + code + "</Cd></CdOrPrtry></Tp><Amt Ccy=\"CNY\">" + amount +
         "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd><Dt><Dt>" + day + "</Dt></Dt></Bal>";
}

// The status is passed as a whole element, so a caller can make an entry pending. An empty sign
// still writes the indicator element but with nothing in it, which one of the malformed files
// uses. What is passed as more follows the booking date and must be complete elements.
std::string Entry(const char* amount, const char* sign, const char* day, const std::string& more = "",
                  const char* status = "<Sts><Cd>BOOK</Cd></Sts>") {
  return std::string("<Ntry><Amt Ccy=\"CNY\">") + amount + "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd>" + status +
         "<BookgDt><Dt>" + day + "</Dt></BookgDt>" + more + "</Ntry>";
}

// The period runs from the start of the first day to the end of the last. Entries are not held to
// it here, so a test can book one outside.
std::string Statement(const char* id, const std::string& account, const std::string& body,
                      const char* from = "2024-03-01", const char* to = "2024-03-02") {
  return std::string("<Stmt><Id>") + id + "</Id><FrToDt><FrDtTm>" + from + "T00:00:00</FrDtTm><ToDtTm>" + to +
         "T23:59:59</ToDtTm></FrToDt><Acct><Id><Othr><Id>" + account + "</Id></Othr></Id><Ccy>CNY</Ccy></Acct>" + body +
         "</Stmt>";
}

std::string Camt053(const std::string& statements, const char* version = "08") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.") +
         version + "\">\n<BkToCstmrStmt><GrpHdr><MsgId>M1</MsgId></GrpHdr>\n" + statements + "\n</BkToCstmrStmt>\n</Document>\n";
}

// Two accounts (the first written with blanks and in lower case), a batch of two transfers booked as
// one entry, a reversal, a pending entry and one with a counterparty; the second statement has no
// entries, only its balance.
std::string TwoAccounts() {
  // The two amounts, 60.25 and 39.75, make up the entry's 100.00. The second transaction has the
  // end-to-end id NOTPROVIDED, which stands for none and has to be stored as null.
  const std::string batch =
      "<AcctSvcrRef>BATCH-9</AcctSvcrRef><NtryDtls><Btch><NbOfTxs>2</NbOfTxs></Btch>"
      "<TxDtls><Refs><EndToEndId>E-1</EndToEndId></Refs><Amt Ccy=\"CNY\">60.25</Amt>"
      "<RltdPties><Cdtr><Pty><Nm>Payee A</Nm></Pty></Cdtr><CdtrAcct><Id><Othr><Id>A-1</Id></Othr></Id></CdtrAcct></RltdPties>"
      "<RmtInf><Ustrd>rent</Ustrd><Ustrd>March</Ustrd></RmtInf></TxDtls>"
      "<TxDtls><Refs><EndToEndId>NOTPROVIDED</EndToEndId></Refs><Amt Ccy=\"CNY\">39.75</Amt>"
      "<RltdPties><Cdtr><Pty><Nm>Payee B</Nm></Pty></Cdtr></RltdPties></TxDtls></NtryDtls>";
  // The transaction has no amount of its own, so the entry's 300.50 counts. The payer's name
  // stands directly under Dbtr, while the batch has it inside Pty; both forms have to be read.
  const std::string credit =
      "<AcctSvcrRef>BR-1</AcctSvcrRef><BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RCDT</Cd><SubFmlyCd>ESCT</SubFmlyCd></Fmly>"
      "</Domn></BkTxCd><NtryDtls><TxDtls><Refs><EndToEndId>INV-42</EndToEndId></Refs><RltdPties><Dbtr><Nm>Acme</Nm>"
      "</Dbtr><DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></DbtrAcct></RltdPties><RltdAgts><DbtrAgt>"
      "<FinInstnId><BICFI>COBADEFFXXX</BICFI></FinInstnId></DbtrAgt></RltdAgts><RmtInf><Ustrd>Invoice 42</Ustrd>"
      "</RmtInf></TxDtls></NtryDtls>";
  // The reversal of an earlier debit comes back as a credit; its indicator says which way the money went.
  const std::string reversal = "<RvslInd>true</RvslInd><AddtlNtryInf>returned</AddtlNtryInf>";
  // The booked entries lead from the opening to the closing balance: 1000.00 + 300.50 - 100.00 +
  // 10 = 1210.50. The pending 7 is left out of the sum. An entry added here needs a new CLBD
  // amount, or the test that expects no warnings fails.
  return Camt053(
      Statement("S-1", "0200 0010 0900 0012 345",
                Balance("OPBD", "1000.00", "2024-03-01") + Balance("CLBD", "1210.50", "2024-03-02") +
                    Balance("CLAV", "1200", "2024-03-02") + Entry("300.50", "CRDT", "2024-03-01", credit) +
                    Entry("100.00", "DBIT", "2024-03-02", batch) + Entry("10", "CRDT", "2024-03-02", reversal) +
                    Entry("7", "DBIT", "2024-03-02", "", "<Sts><Cd>PDNG</Cd></Sts>")) +
      Statement("S-2", std::string(kAccount5).substr(0, 10) + "  " + std::string(kAccount5).substr(10),
                Balance("OPBD", "5", "2024-03-01") + Balance("CLBD", "5", "2024-03-02")));
}

// Lines of the same time are sorted by falling balance, which need not be their order in the file.
// It makes the result stable when several lines are booked on one day.
constexpr const char* kLines =
    "Select FAcntID,FAcntNumber,FTransTime,FDebitAmt,FCreditAmt,FBalance,FCurrency,FExplanation,FOppAcnt,FOppName,"
    "FOppBank,FBankBillNo,FTraceNo,FTransType From t_BK_Detail Order By FAcntID,FTransTime,FBalance Desc";
constexpr const char* kBalances =
    "Select FAcntID,FAcntNumber,FAcntName,FCurrency,FDate,FHisBalance,FBalance,FUseBalance From t_BK_Balance "
    "Order By FAcntID,FDate";

TEST(StatementImportTest, ACamt053StoresOneLinePerBookedTransactionAndTheClosingBalancesOfEachAccount) {
  FilesDatabase db("camt053");
  const std::vector<files::ImportOutcome> outcomes = db.Import(TwoAccounts());
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].taken) << outcomes[0].error;
  EXPECT_EQ(outcomes[0].account, kAccount1);
  // One line for the credit, two for the batch and one for the reversal. The pending entry is
  // counted in not_booked instead.
  EXPECT_EQ(outcomes[0].lines, 4);
  EXPECT_EQ(outcomes[0].not_booked, 1);
  EXPECT_TRUE(outcomes[0].warnings.empty());
  EXPECT_TRUE(outcomes[1].taken) << outcomes[1].error;
  EXPECT_EQ(outcomes[1].lines, 0);
  // A statement without entries still brings its closing balance.
  EXPECT_EQ(outcomes[1].balances, 1);

  // Each line carries the balance after it, counted on from the opening 1000: 1300.50, then
  // 1240.25 and 1200.50 for the batch, then 1210.50 for the reversal. The query sorts by falling
  // balance, so the reversal appears between the two batch lines.
  EXPECT_EQ(db.Text(kLines),
            (std::vector<std::string>{
                "1|0200001009000012345|2024-03-01 00:00:00.000|0.0000|300.5000|1300.5000|CNY|Invoice 42|"
                "DE89370400440532013000|Acme|COBADEFFXXX|BR-1|INV-42|PMNT-RCDT-ESCT",
                "1|0200001009000012345|2024-03-02 00:00:00.000|60.2500|0.0000|1240.2500|CNY|rent March|A-1|Payee A|null|"
                "BATCH-9|E-1|null",
                "1|0200001009000012345|2024-03-02 00:00:00.000|0.0000|10.0000|1210.5000|CNY|returned|null|null|null|"
                "null|null|null",
                "1|0200001009000012345|2024-03-02 00:00:00.000|39.7500|0.0000|1200.5000|CNY|null|null|Payee B|null|"
                "BATCH-9|null|null",
            }));
  // There is one row for each account, dated by the closing balance; the opening balance gives
  // none. The usable balance of account 1 is its CLAV amount of 1200. Account 5 has no CLAV, so
  // its closing balance of 5 is used there as well.
  EXPECT_EQ(db.Text(kBalances),
            (std::vector<std::string>{
                "1|0200001009000012345|北京分公司基本户|CNY|2024-03-02 00:00:00.000|1210.5000|1210.5000|1200.0000",
                "5|0200001009000067890|" + db.Text("Select FAcntName From t_BK_Acnt Where FItemID=5").at(0) +
                    "|CNY|2024-03-02 00:00:00.000|5.0000|5.0000|5.0000",
            }));
}

TEST(StatementImportTest, TakingTheSameFileAgainLeavesTheDatabaseAsTheFirstTimeDid) {
  FilesDatabase db("again");
  db.Import(TwoAccounts());
  // The state after the first import is the measure here, so this test needs no change when the
  // stored columns do.
  const std::vector<std::string> lines = db.Text(kLines), balances = db.Text(kBalances);
  for (const files::ImportOutcome& o : db.Import(TwoAccounts())) EXPECT_TRUE(o.taken) << o.error;
  EXPECT_EQ(db.Text(kLines), lines);
  EXPECT_EQ(db.Text(kBalances), balances);
}

TEST(StatementImportTest, AnEntryBookedOutsideTheStatedPeriodWidensTheReplacedRangeSoARepeatDoesNotDoubleIt) {
  FilesDatabase db("outside");
  // The entry is booked on 5 March in a statement for 1 to 2 March. If a repeat replaced just the
  // stated days, the line of 5 March would stay and a second one would join it.
  const std::string file = Camt053(Statement("S", kAccount1, Entry("1", "CRDT", "2024-03-05"), "2024-03-01", "2024-03-02"));
  db.Import(file);
  const std::vector<files::ImportOutcome> again = db.Import(file);
  ASSERT_EQ(again.size(), 1u);
  // The repeat still warns about the entry outside the period; the warning does not keep the
  // statement from being taken.
  EXPECT_EQ(again[0].warnings.size(), 1u);
  EXPECT_EQ(db.Count("t_BK_Detail"), 1);
}

TEST(StatementImportTest, AStatementWhoseBalancesDoNotAddUpIsTakenWithAWarningAndRefusedWhenStrict) {
  // The opening 100 and the credit of 40 make 140, while the closing balance says 150.
  const std::string file = Camt053(Statement("S", kAccount1,
                                             Balance("OPBD", "100", "2024-03-01") + Balance("CLBD", "150", "2024-03-02") +
                                                 Entry("40", "CRDT", "2024-03-01")));
  {
    // The block closes this database before the strict run opens its own, so the second half
    // starts without the line stored here.
    FilesDatabase db("totals");
    const std::vector<files::ImportOutcome> outcomes = db.Import(file);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].taken);
    ASSERT_EQ(outcomes[0].warnings.size(), 1u);
    // The warning has to quote the closing balance the statement gave, so that a reader can find
    // the difference.
    EXPECT_NE(outcomes[0].warnings[0].find("not the closing balance 150"), std::string::npos) << outcomes[0].warnings[0];
    EXPECT_EQ(db.Count("t_BK_Detail"), 1);
  }
  FilesDatabase db("strict");
  files::ImportOptions strict;
  strict.strict = true;
  const std::vector<files::ImportOutcome> outcomes = db.Import(file, strict);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].taken);
  // Under strict the mismatch is an error of the statement, so neither its line nor its closing
  // balance may be stored.
  EXPECT_EQ(db.Count("t_BK_Detail"), 0);
  EXPECT_EQ(db.Count("t_BK_Balance"), 0);
}

TEST(StatementImportTest, AStatementOfAnUnknownAccountIsRefusedNamingItWhileTheOthersAreTaken) {
  FilesDatabase db("unknown");
  // The unknown account comes first on purpose: its refusal must not stop the statement after it.
  const std::vector<files::ImportOutcome> outcomes =
      db.Import(Camt053(Statement("S-1", "NO-SUCH-1", Entry("1", "CRDT", "2024-03-01") + Balance("CLBD", "1", "2024-03-01")) +
                        Statement("S-2", kAccount1, Entry("2", "CRDT", "2024-03-01"))));
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_FALSE(outcomes[0].taken);
  EXPECT_NE(outcomes[0].error.find("NO-SUCH-1"), std::string::npos) << outcomes[0].error;
  EXPECT_TRUE(outcomes[1].taken);
  EXPECT_EQ(db.Text("Select FAcntID,FCreditAmt From t_BK_Detail"), std::vector<std::string>{"1|2.0000"});
  // S-2 has no balance, so a row here could only be the closing balance of the refused statement.
  EXPECT_EQ(db.Count("t_BK_Balance"), 0);
}

// A statement the methods refuse part-way (its balance row's account number is too long for the
// balance table) leaves neither its lines nor its other balances: its calls are one unit.
TEST(StatementImportTest, AStatementRefusedByALaterMethodCallLeavesNothingOfItself) {
  FilesDatabase db("unit");
  // The account has to exist under this number. Otherwise the statement would be refused as
  // unknown before any of its lines is stored, and the test would not reach the later call.
  db.Exec("Insert Into t_BK_Acnt (FItemID,FAcntNumber,FAcntName,FBankTypeID,FDeleted,FReadOnly) Values "
          "(20,'" + std::string(40, '7') + "','Long number',1001,0,0)");
  const std::vector<files::ImportOutcome> outcomes = db.Import(Camt053(Statement(
      "S", std::string(40, '7'), Entry("3", "CRDT", "2024-03-01") + Balance("CLBD", "3", "2024-03-01"))));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].taken);
  // The credit of 3 is fine by itself, so a row here would mean that the statement's calls are not
  // undone together.
  EXPECT_EQ(db.Count("t_BK_Detail"), 0);
  EXPECT_EQ(db.Count("t_BK_Balance"), 0);
}

TEST(StatementImportTest, AFileThatDoesNotReadStoresNothingAtAll) {
  // This statement reads without fault and stands first in the files below. That nothing of it is
  // stored shows that the whole file is read before anything is written.
  const std::string good = Statement("S-1", kAccount1, Entry("1", "CRDT", "2024-03-01"));
  const std::string whole = Camt053(good + Statement("S-2", kAccount5, Entry("2", "CRDT", "2024-03-01")));
  // Each case names the fault, gives the file and holds a piece of text the error has to contain,
  // so that a refusal for some other reason does not pass.
  const struct {
    const char* what;
    std::string file;
    const char* message;
  } cases[] = {
      {"truncated after its first statement", whole.substr(0, whole.find("<Stmt><Id>S-2") + 20), "line"},
      {"a DOCTYPE", "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [<!ENTITY x \"y\">]>\n" + whole.substr(whole.find("<Document")),
       "DOCTYPE"},
      {"an amount that is not exact decimal text", Camt053(good + Statement("S-2", kAccount5, Entry("1e3", "CRDT", "2024-03-01"))),
       "1e3"},
      {"more decimals than money holds", Camt053(good + Statement("S-2", kAccount5, Entry("1.00001", "CRDT", "2024-03-01"))),
       "1.00001"},
      {"an entry without an indicator", Camt053(good + Statement("S-2", kAccount5, Entry("1", "", "2024-03-01"))), "indicator"},
      {"a version not read", Camt053(good, "14"), "001.14"},
      {"elements nested too deep", Camt053(good + std::string(70, '<') ), "line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FilesDatabase db("malformed");
    std::string file = c.file;
    // This case builds its file here: 70 opening tags, each one level further down, go in after
    // the readable statement and before the closing tag of the message.
    if (std::string(c.what) == "elements nested too deep") {
      file = Camt053(good);
      std::string deep;
      for (int i = 0; i < 70; ++i) deep += "<X>";
      file.insert(file.find("</BkToCstmrStmt>"), deep);
    }
    const std::vector<files::ImportOutcome> outcomes = db.Import(file);
    ASSERT_EQ(outcomes.size(), 1u);
    // A file that cannot be read gives one outcome for the file itself, not one for each
    // statement, even when its first statement is complete.
    EXPECT_EQ(outcomes[0].kind, "file");
    EXPECT_FALSE(outcomes[0].taken);
    EXPECT_NE(outcomes[0].error.find(c.message), std::string::npos) << outcomes[0].error;
    EXPECT_EQ(db.Count("t_BK_Detail"), 0);
  }
}

// A statement far larger than what the parser is given at a time, one entry a line: every text reads
// whole wherever the buffers split it (entity and character references and CDATA sections too), and an
// error names the line of the entry it is in.
std::string ManyEntries(int count, int bad_at = -1, const char* bad_amount = "") {
  // With the default of -1 no entry is the bad one, so each has the amount 1.25.
  std::string body;
  for (int i = 0; i < count; ++i) {
    // The run of z is 0 to 240 characters long, changing from entry to entry, so the references
    // and the CDATA section fall at different places of the parser's buffers. The reference
    // &#x4E2D; is one character that takes three bytes in UTF-8.
    const std::string text = "Invoice " + std::to_string(i) + " A&amp;B <![CDATA[<x>]]>&#x4E2D;" + std::string(i % 7 * 40, 'z');
    // The line break before each entry puts it on a line of its own, which the check of the
    // error's line number depends on.
    body += "\n" + Entry(i == bad_at ? bad_amount : "1.25", "CRDT", "2024-03-01",
                         "<NtryDtls><TxDtls><RmtInf><Ustrd>" + text + "</Ustrd></RmtInf></TxDtls></NtryDtls>");
  }
  return Camt053(Statement("BIG", kAccount1, body));
}

TEST(StatementImportTest, AStatementOfManyParserBuffersReadsEveryTextWholeAndNamesTheLineOfAnError) {
  {
    FilesDatabase db("big");
    const std::vector<files::ImportOutcome> outcomes = db.Import(ManyEntries(600));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].taken) << outcomes[0].error;
    // Each credit raises the balance by 1.25, so sorting by balance gives the entries back in the
    // order of the file, and stored row i belongs to entry i.
    const std::vector<std::string> stored = db.Text("Select FExplanation,FBalance From t_BK_Detail Order By FBalance");
    ASSERT_EQ(stored.size(), 600u);
    for (int i = 0; i < 600; ++i) {
      // The balance is reckoned in whole cents to keep floating point out of it. The statement has
      // no opening balance, so it starts at 0: entry 0 gives 125 and "1.2500". Entry 7 gives 1000,
      // where the rest of 0 needs the extra zero to read "10.0000".
      const int64_t cents = 125 * (i + 1);
      const std::string balance = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                                  std::to_string(cents % 100) + "00";
      // The stored text has the references resolved and the CDATA content as plain text. A piece
      // lost or doubled where two buffers meet would make the row differ.
      EXPECT_EQ(stored[static_cast<size_t>(i)],
                "Invoice " + std::to_string(i) + " A&B <x>中" + std::string(i % 7 * 40, 'z') + "|" + balance);
    }
  }
  // The header takes four lines; entry i is on line 5 + i.
  const struct {
    const char* what;
    std::string file;
    const char* line;
  } cases[] = {
      {"an amount the reader refuses", ManyEntries(600, 450, "1e3"), "line 455:"},
      {"a tag the parser refuses", [] {
         std::string file = ManyEntries(600);
         const size_t at = file.find("<Ustrd>Invoice 520 ");
         return file.replace(at, 7, "<Ustrd x>");
       }(), "line 525:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FilesDatabase db("bigbad");
    const std::vector<files::ImportOutcome> outcomes = db.Import(c.file);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].taken);
    EXPECT_NE(outcomes[0].error.find(c.line), std::string::npos) << outcomes[0].error;
    // Hundreds of readable entries come before the fault in both files, and none of them may be
    // stored.
    EXPECT_EQ(db.Count("t_BK_Detail"), 0);
  }
}

TEST(StatementImportTest, ADryRunChecksEverythingAndStoresNothing) {
  FilesDatabase db("dry");
  files::ImportOptions dry;
  dry.dry_run = true;
  const std::vector<files::ImportOutcome> outcomes = db.Import(TwoAccounts(), dry);
  ASSERT_EQ(outcomes.size(), 2u);
  // In a dry run taken means that the statement passed the checks; dry_run tells it apart from one
  // that was stored.
  EXPECT_TRUE(outcomes[0].taken);
  EXPECT_TRUE(outcomes[0].dry_run);
  EXPECT_EQ(db.Count("t_BK_Detail"), 0);
  EXPECT_EQ(db.Count("t_BK_Balance"), 0);
}

// Version 2 writes the status as a plain code and the agent's BIC as BIC; the interim balances of an
// account report stand for the day's closing ones.
TEST(StatementImportTest, ACamt052OfVersion2ReadsAlike) {
  FilesDatabase db("camt052");
  // The second entry has the status INFO, which is not booked, so it must give no line. The first
  // has its booking time as well as the day, and the payer's bank as BIC.
  const std::string file =
      "<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.02\"><BkToCstmrAcctRpt>"
      "<GrpHdr><MsgId>R</MsgId></GrpHdr><Rpt><Id>R-1</Id><Acct><Id><Othr><Id>" + std::string(kAccount1) +
      "</Id></Othr></Id><Ccy>CNY</Ccy></Acct>" + Balance("ITBD", "20", "2024-03-04") + Balance("ITAV", "15", "2024-03-04") +
      "<Ntry><Amt Ccy=\"CNY\">20</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><DtTm>2024-03-04T09:30:00"
      "</DtTm></BookgDt><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Old Payer</Nm></Dbtr></RltdPties><RltdAgts><DbtrAgt>"
      "<FinInstnId><BIC>ICBKCNBJ</BIC></FinInstnId></DbtrAgt></RltdAgts></TxDtls></NtryDtls></Ntry>"
      "<Ntry><Amt Ccy=\"CNY\">1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>INFO</Sts><BookgDt><Dt>2024-03-04</Dt></BookgDt></Ntry>"
      "</Rpt></BkToCstmrAcctRpt></Document>";
  const std::vector<files::ImportOutcome> outcomes = db.Import(file);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].format, "camt052");
  EXPECT_TRUE(outcomes[0].taken) << outcomes[0].error;
  // A single row proves that the INFO entry was left out. The time 09:30 is kept, where a plain
  // booking date would give midnight.
  EXPECT_EQ(db.Text("Select FTransTime,FCreditAmt,FBalance,FOppName,FOppBank From t_BK_Detail"),
            std::vector<std::string>{"2024-03-04 09:30:00.000|20.0000|20.0000|Old Payer|ICBKCNBJ"});
  // ITBD gives the balance of the day, 20, and ITAV the usable one, 15.
  EXPECT_EQ(db.Text("Select FHisBalance,FUseBalance From t_BK_Balance"), std::vector<std::string>{"20.0000|15.0000"});
}

TEST(StatementImportTest, AFormatAskedForIsHeldToTheFile) {
  FilesDatabase db("format");
  files::ImportOptions mt940;
  // The file is a camt.053 message, so asking for camt.054 must refuse it instead of reading it by
  // what it contains.
  mt940.format = files::FileFormat::kCamt054;
  const std::vector<files::ImportOutcome> outcomes = db.Import(TwoAccounts(), mt940);
  // The file holds two statements, but the refusal concerns the file, so there is one outcome.
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].taken);
  EXPECT_NE(outcomes[0].error.find("camt053 message, not camt054"), std::string::npos) << outcomes[0].error;
}

// Two statements, CRLF line ends, the entry date in the :61: line before the mark, a reversal of a
// credit (RC: money out), a funds code, German structured :86: with the counterparty and SEPA keywords.
TEST(StatementImportTest, AnMt940FileOfTwoStatementsStoresTheirLinesAndBalances) {
  FilesDatabase db("mt940");
  // In the first :61: line, 240301 is the value date, 0301 the entry date, C the mark and 500,00
  // the amount with a decimal comma. NTRF is the type, NONREF says there is no customer reference,
  // and BANK-1 after the slashes is the bank's. The balances run 1000 + 500 - 20.50 - 0.50 = 1479.
  // The second statement opens with a debit balance, so -10 + 10 = 0.
  std::string file =
      "{1:F01BANKCNBJAXXX0000000000}{2:O940}{4:\n"
      ":20:STMT-1\n:25:0200 0010 0900 0012 345\n:28C:1/1\n:60F:C240301CNY1000,00\n"
      ":61:2403010301C500,00NTRFNONREF//BANK-1\n"
      ":86:166?00GUTSCHRIFT?20EREF+E2E-7?21SVWZ+Invoice 7?30COBADEFF?31DE89370400440532013000?32Acme\n"
      ":61:240302D20,5NCHGREF-2//BANK-2\nFees\n"
      ":61:240302RC0,50NTRF\n:86:correction of a credit\n"
      ":62F:C240302CNY1479,00\n:64:C240302CNY1400,00\n-}\n"
      "{1:F01BANKCNBJAXXX0000000000}{2:O940}{4:\n"
      ":20:STMT-2\n:25:" + std::string(kAccount5) + "\n:60F:D240301CNY10,00\n:61:240301CR10,NTRFNONREF\n:62F:C240301CNY0,\n-}\n";
  std::string crlf;
  // Turns each line end into CRLF, so the text above can stay readable. No CR may end up in a
  // stored value, such as "Fees" at the end of its line.
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::vector<files::ImportOutcome> outcomes = db.Import(crlf);
  ASSERT_EQ(outcomes.size(), 2u);
  for (const files::ImportOutcome& o : outcomes) {
    EXPECT_TRUE(o.taken) << o.error;
    // The message is put together only when the check fails, that is when there is a warning, so
    // front() is not called on an empty list.
    EXPECT_TRUE(o.warnings.empty()) << o.warnings.front();
    EXPECT_EQ(o.format, "mt940");
  }
  EXPECT_EQ(db.Text("Select FAcntID,FTransTime,FDebitAmt,FCreditAmt,FBalance,FExplanation,FOppAcnt,FOppName,FOppBank,"
                    "FBankBillNo,FTraceNo,FTransType From t_BK_Detail Order By FAcntID,FBalance Desc"),
            (std::vector<std::string>{
                "1|2024-03-01 00:00:00.000|0.0000|500.0000|1500.0000|Invoice 7|DE89370400440532013000|Acme|COBADEFF|"
                "BANK-1|E2E-7|NTRF",
                "1|2024-03-02 00:00:00.000|20.5000|0.0000|1479.5000|Fees|null|null|null|BANK-2|REF-2|NCHG",
                "1|2024-03-02 00:00:00.000|0.5000|0.0000|1479.0000|correction of a credit|null|null|null|null|null|NTRF",
                "5|2024-03-01 00:00:00.000|0.0000|10.0000|0.0000|null|null|null|null|null|null|NTRF",
            }));
  // The :64: line gives account 1 its usable balance of 1400. The second statement has none, so
  // its closing balance of 0 is used.
  EXPECT_EQ(db.Text("Select FAcntID,FDate,FHisBalance,FUseBalance From t_BK_Balance Order By FAcntID"),
            (std::vector<std::string>{"1|2024-03-02 00:00:00.000|1479.0000|1400.0000",
                                      "5|2024-03-01 00:00:00.000|0.0000|0.0000"}));
}

TEST(StatementImportTest, AnMt940LineThatDoesNotReadRefusesTheFile) {
  FilesDatabase db("mt940bad");
  // X is no debit or credit mark. The faulty :61: line is the third of the file, after :20: and
  // :25:, and the error has to name it. The file also comes without the blocks in braces around
  // the statement.
  const std::vector<files::ImportOutcome> outcomes =
      db.Import(":20:S\n:25:" + std::string(kAccount1) + "\n:61:240301X5,00NTRF\n:62F:C240301CNY5,00\n");
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, "file");
  EXPECT_NE(outcomes[0].error.find("line 3"), std::string::npos) << outcomes[0].error;
  // A line that does not read is not skipped: the rest of the statement would no longer match its
  // closing balance, so the file is refused as a whole.
  EXPECT_EQ(db.Count("t_BK_Detail"), 0);
}

}  // namespace
}  // namespace tallo
