// `init` over a database made by an earlier version of the schema: the columns that were widened since
// (the state of a status report, an order's package id and return message) take the new widths, every
// row stays with its id, the ids handed out before are not handed out again, and a second `init` changes
// nothing more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/sqlite/sqlite_engine.h"
#include "host/database_setup.h"
#include "platform/engine_session.h"
#include "platform/error.h"
#include "platform/variant.h"

namespace tallo::host {
namespace {

namespace fs = std::filesystem;

// The two tables as the first version of the schema made them.
constexpr const char* kOldTables = R"(
CREATE TABLE t_BK_Payment (
FInterID          int IDENTITY(1,1) NOT NULL PRIMARY KEY,
FPayAcntID        int NOT NULL,
FPayAcntNumber    varchar(50) NOT NULL,
FRecAcntNumber    varchar(50) NOT NULL,
FRecBank          varchar(50) NOT NULL,
FRecBranch        varchar(48) NOT NULL,
FRecBranchNumber  varchar(20) NULL,
FRecName          varchar(100) NOT NULL,
FRecAreaCode      varchar(12) NULL,
FRecAreaName      varchar(100) NULL,
FPayProvince      varchar(80) NULL,
FPayCity          varchar(80) NULL,
FRecProvince      varchar(80) NULL,
FRecCity          varchar(80) NULL,
FAmt              money NOT NULL,
FCurrency         varchar(3) NOT NULL,
FPurpose          varchar(100) NULL,
FExplanation      varchar(255) NULL,
FUrgent           bit NOT NULL DEFAULT 0,
FPaymentMode      varchar(12) NULL,
FPayStyle         varchar(12) NOT NULL DEFAULT 'HD',
FNotifyMode       varchar(12) NULL,
FTraceNo          varchar(20) NULL,
FPostScript       varchar(100) NULL,
FAddinItem        varchar(100) NULL,
FBookingTime      datetime NULL,
FPreparerID       int NOT NULL,
FSource           varchar(30) NULL,
FSourceID         int NULL,
FSourceNumber     varchar(30) NULL,
FPersonal         bit NOT NULL DEFAULT 0,
FHashCode         varchar(32) NULL,
FSubmitState      varchar(30) NULL,
FCheckerID        int NULL,
FCheckTime        datetime NULL,
FPackageID        varchar(100) NULL,
FSubmiterID       int NULL,
FSubmitTime       datetime NULL,
FReturnMessage    varchar(255) NULL
)
CREATE INDEX ix_t_BK_Payment_FPackageID ON t_BK_Payment (FPackageID)
CREATE TABLE t_BK_Notice (
FInterID       int IDENTITY(1,1) NOT NULL PRIMARY KEY,
FBankType      int NOT NULL,
FNoticeType    varchar(3) NOT NULL,
FSerialNumber  varchar(20) NULL,
FTransTime     datetime NOT NULL,
FAcntNumber    varchar(200) NOT NULL,
FAcntName      varchar(200) NOT NULL,
FAcntBank      varchar(200) NULL,
FAcntBankNo    varchar(20) NULL,
FAmt           money NOT NULL,
FBalance       money NULL,
FCurrency      varchar(3) NOT NULL,
FOppAcnt       varchar(200) NULL,
FOppName       varchar(200) NULL,
FOppBank       varchar(200) NULL,
FOppBankNo     varchar(20) NULL,
FBankBillNo    varchar(100) NULL,
FExplanation   varchar(400) NULL,
FTraceNo       varchar(100) NULL,
FRtnDesc       varchar(200) NULL,
FRtnFlag       varchar(3) NULL,
FSubmitState   varchar(12) NULL,
FFlag          int NOT NULL DEFAULT 0
)
CREATE INDEX ix_t_BK_Notice_FTraceNo ON t_BK_Notice (FBankType, FNoticeType, FTraceNo)
)";

class DatabaseUpgradeTest : public ::testing::Test {
 protected:
  DatabaseUpgradeTest() {
    folder_ = fs::temp_directory_path() / ("tallo_upgrade_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    db_ = (folder_ / "old.db").string();
    engine::RegisterSqliteEngine();
  }
  ~DatabaseUpgradeTest() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::unique_ptr<EngineSession> Open() const {
    return FindEngine(engine::kSqliteProvider)->OpenSession(ConnectStringProperties::Parse(SqliteConnectString(db_)));
  }
  void Exec(const std::string& sql) const { Open()->Execute(sql, {}); }
  std::vector<std::vector<Variant>> Rows(const std::string& sql) const {
    auto outcomes = Open()->Execute(sql, {});
    return outcomes.at(0).result->rows;
  }

  fs::path folder_;
  std::string db_;
};

TEST_F(DatabaseUpgradeTest, InitWidensTheColumnsAndKeepsEveryRow) {
  Exec(kOldTables);
  Exec("INSERT INTO t_BK_Payment (FPayAcntID,FPayAcntNumber,FRecAcntNumber,FRecBank,FRecBranch,FRecName,FAmt,"
       "FCurrency,FPreparerID,FPackageID,FSubmitState,FReturnMessage) VALUES "
       "(1,'P-1','R-1','Bank','Branch','Payee',10,'CNY',2,'PKG-1','WILLSUBMIT','S ok'),"
       "(1,'P-2','R-2','Bank','Branch','Payee',20,'CNY',2,NULL,NULL,NULL),"
       "(1,'P-3','R-3','Bank','Branch','Payee',30,'CNY',2,NULL,NULL,NULL)");
  Exec("DELETE FROM t_BK_Payment WHERE FInterID=3");
  Exec("INSERT INTO t_BK_Notice (FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FCurrency,FTraceNo,"
       "FSubmitState) VALUES (200,'DRT','2024-03-11','A-1','Account',0,'CNY','1','EXCEPTION')");
  // Too long for the old widths.
  EXPECT_THROW(Exec("UPDATE t_BK_Notice SET FSubmitState='TRANSACTION_SUCCESS'"), Error);
  EXPECT_THROW(Exec("UPDATE t_BK_Payment SET FReturnMessage='" + std::string(256, 'm') + "'"), Error);

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    InitializeDatabase(db_, false);
    EXPECT_EQ(Rows("SELECT FInterID,FAmt,FPackageID,FSubmitState,FReturnMessage FROM t_BK_Payment ORDER BY FInterID"),
              (std::vector<std::vector<Variant>>{
                  {Variant(1), Variant(Currency::FromScaled(100000)), Variant("PKG-1"), Variant("WILLSUBMIT"),
                   Variant("S ok")},
                  {Variant(2), Variant(Currency::FromScaled(200000)), Variant::Null(), Variant::Null(),
                   Variant::Null()}}));
    EXPECT_EQ(Rows("SELECT FInterID,FTraceNo,FSubmitState,FFlag FROM t_BK_Notice"),
              (std::vector<std::vector<Variant>>{{Variant(1), Variant("1"), Variant("EXCEPTION"), Variant(0)}}));
  }

  Exec("UPDATE t_BK_Notice SET FSubmitState='" + std::string(30, 's') + "'");
  Exec("UPDATE t_BK_Payment SET FReturnMessage='" + std::string(8000, 'm') + "',FPackageID='" +
       std::string(900, 'p') + "' WHERE FInterID=1");
  EXPECT_EQ(Rows("SELECT Len(FReturnMessage),Len(FPackageID) FROM t_BK_Payment WHERE FPackageID='" +
                 std::string(900, 'p') + "'"),
            (std::vector<std::vector<Variant>>{{Variant(8000), Variant(900)}}));
  EXPECT_THROW(Exec("UPDATE t_BK_Notice SET FSubmitState='" + std::string(31, 's') + "'"), Error);
  // Order 3 was deleted before the upgrade; its id is not handed out again.
  Exec("INSERT INTO t_BK_Payment (FPayAcntID,FPayAcntNumber,FRecAcntNumber,FRecBank,FRecBranch,FRecName,FAmt,"
       "FCurrency,FPreparerID) VALUES (1,'P-4','R-4','Bank','Branch','Payee',40,'CNY',2)");
  EXPECT_EQ(Rows("SELECT Max(FInterID) FROM t_BK_Payment"), (std::vector<std::vector<Variant>>{{Variant(4)}}));
}

}  // namespace
}  // namespace tallo::host
