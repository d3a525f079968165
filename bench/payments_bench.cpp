// The cost of the payment methods through the whole component (creation by ProgID, the call's
// transaction, the descriptor, rights, profile and log components, the T-SQL translation, the command
// builder's checks and bindings, the detached results) against the same statements written for SQLite
// and run raw on one open connection, in one transaction per call, with each statement prepared anew as
// the component's engine prepares it. Both sides compute the order's fingerprint, since the method must.
// Three pairs: Create; Check (one check and one uncheck of an order); CancelPaymentList of 1 000 orders.
// All run in one process on one database file; the run ends with the ratio of each pair (goal: at most
// 1.5).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/sqlite/sqlite_runtime.h"
#include "frame/service_registration.h"
#include "frame/update.h"
#include "host/call_descriptor.h"
#include "host/database_setup.h"
#include "model/payment_fingerprint.h"
#include "platform/connection.h"
#include "platform/currency.h"
#include "platform/dictionary.h"
#include "platform/progid_registry.h"
#include "platform/recordset.h"
#include "platform/vector.h"
#include "services/platform_components.h"

namespace {

using tallo::Variant;

constexpr int kListSize = 1000;

struct BenchDatabase : tallo::bench::BankDatabase {
  BenchDatabase() : BankDatabase("payments", true) {
    // The order that the check benchmarks check and uncheck (prepared by user 2, checked by user 1),
    // and the list that the withdrawals take, each kept in a state they may withdraw.
    auto connection = tallo::Connection::Create();
    connection->Open(tallo::host::SqliteConnectString(path));
    const std::string order =
        "INSERT INTO t_BK_Payment (FPayAcntID,FPayAcntNumber,FRecAcntNumber,FRecBank,FRecBranch,FRecName,FAmt,"
        "FCurrency,FPreparerID,FSource,FSubmitState) VALUES (1,'0200001009000012345','R','Bank','Branch','Payee',"
        "10,'CNY',2,'SCPaySett','TRANSACTION_FAILURE')";
    const std::string unsubmitted = order.substr(0, order.find(",FSubmitState)")) + ") VALUES (1,'0200001009000012345'," +
                                    "'R','Bank','Branch','Payee',10,'CNY',2,'SCPaySett')";
    connection->Execute(unsubmitted);
    component_check_order = ToI4(connection->Execute("SELECT MAX(FInterID) FROM t_BK_Payment")->Fields(0).Value());
    connection->Execute(unsubmitted);
    raw_check_order = ToI4(connection->Execute("SELECT MAX(FInterID) FROM t_BK_Payment")->Fields(0).Value());
    for (int i = 0; i < kListSize; ++i) {
      connection->Execute(order);
      const int32_t id = ToI4(connection->Execute("SELECT MAX(FInterID) FROM t_BK_Payment")->Fields(0).Value());
      if (!id_list.empty()) id_list += ',';
      id_list += std::to_string(id);
      list->Add(Variant(id));
    }
    connection->Close();
  }

  // Puts the listed orders back into a state a withdrawal takes.
  void ResetList() const {
    auto connection = tallo::Connection::Create();
    connection->Open(tallo::host::SqliteConnectString(path));
    connection->Execute("UPDATE t_BK_Payment SET FSubmitState='TRANSACTION_FAILURE' WHERE FInterID IN (" + id_list + ")");
    connection->Close();
  }

  int32_t component_check_order = 0;
  int32_t raw_check_order = 0;
  std::shared_ptr<tallo::Vector> list = std::make_shared<tallo::Vector>();
  std::string id_list;
};

BenchDatabase& Database() {
  static BenchDatabase db;
  return db;
}

// The properties of a new order; `n` makes the business document (and so the duplicate test) unique.
std::shared_ptr<tallo::Dictionary> OrderProperties(int n) {
  auto p = std::make_shared<tallo::Dictionary>();
  p->Value("FPayAcntID", Variant(1));
  p->Value("FPayAcntNumber", Variant("0200001009000012345"));
  p->Value("FRecAcntNumber", Variant("6222 0000 1111"));
  p->Value("FRecBank", Variant("Agricultural Bank"));
  p->Value("FRecBranch", Variant("Wuhan Branch"));
  p->Value("FRecName", Variant("Payee One"));
  p->Value("FAmt", Variant(tallo::Currency::FromScaled(1005000)));
  p->Value("FCurrency", Variant("CNY"));
  p->Value("FPurpose", Variant("Rent"));
  p->Value("FPreparerID", Variant(2));
  p->Value("FSource", Variant("SCPaySett"));
  p->Value("FSourceID", Variant(n));
  p->Value("FSourceNumber", Variant("SN-" + std::to_string(n)));
  return p;
}

// The covered columns of order `id` as the database holds the values of `p`.
std::shared_ptr<tallo::Recordset> StoredRow(int64_t id, const tallo::Dictionary& p) {
  tallo::ResultSet row;
  row.rows.emplace_back();
  row.fields.push_back({"FInterID", tallo::adtype::kInteger, 4, 10, 0});
  row.rows[0].push_back(Variant(static_cast<int32_t>(id)));
  for (const char* name : {"FPayAcntID", "FPayAcntNumber", "FRecAcntNumber", "FRecBank", "FRecName", "FAmt", "FCurrency"}) {
    const Variant value = p.Value(name);
    const int type = value.type() == tallo::VarType::String     ? tallo::adtype::kVarChar
                     : value.type() == tallo::VarType::Currency ? tallo::adtype::kCurrency
                                                                : tallo::adtype::kInteger;
    row.fields.push_back({name, type, 0, 0, 0});
    row.rows[0].push_back(value);
  }
  return tallo::Recordset::FromResultSet(std::move(row));
}

// A raw connection with the engine's functions and collation registered, as the stored tables need.
class RawConnection {
 public:
  RawConnection() {
    if (sqlite3_open_v2(Database().path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) db_ = nullptr;
    if (db_) {
      sqlite3_busy_timeout(db_, 5000);
      sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
      tallo::bench::UseEnginePageCache(db_);
      runtime_ = std::make_unique<tallo::engine::SqliteRuntime>(db_);
    }
  }
  ~RawConnection() {
    runtime_.reset();
    if (db_) sqlite3_close(db_);
  }
  bool ok() const { return db_ != nullptr; }

  using Value = std::variant<int64_t, std::string>;
  // Prepares, binds, steps through every row (reading every column) and finalizes; false on an error.
  bool Run(const std::string& sql, const std::vector<Value>& values = {}, int64_t* first = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (const auto* n = std::get_if<int64_t>(&values[i])) {
        sqlite3_bind_int64(stmt, index, *n);
      } else {
        const std::string& s = std::get<std::string>(values[i]);
        sqlite3_bind_text(stmt, index, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    int rc;
    bool first_row = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // Each value read in its stored kind, as the component's record sets hold them.
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
          benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        }
      }
      if (first && first_row) *first = sqlite3_column_int64(stmt, 0);
      first_row = false;
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<tallo::engine::SqliteRuntime> runtime_;
};

constexpr const char* kNow = "strftime('%Y-%m-%d %H:%M:%f','now','localtime')";

void BM_CreateThroughTheComponent(benchmark::State& state) {
  const std::string& descriptor = Database().descriptor;
  static int n = 1000000;
  for (auto _ : state) {
    auto update = tallo::CreateObjectAs<tallo::Update>(tallo::Update::kProgID);
    benchmark::DoNotOptimize(update->Create(descriptor, OrderProperties(++n)));
  }
}
BENCHMARK(BM_CreateThroughTheComponent);

void BM_CreateRawSqlite(benchmark::State& state) {
  RawConnection raw;
  if (!raw.ok()) return state.SkipWithError("cannot open the database");
  static int n = 2000000;
  for (auto _ : state) {
    auto p = OrderProperties(++n);
    bool ok = raw.Run("BEGIN IMMEDIATE") && raw.Run("UPDATE t_SubSystem SET FNumber='Gl' WHERE FNumber='Gl'") &&
              raw.Run("SELECT FInterID FROM t_BK_Payment WHERE FSource=? AND FSourceID=?",
                      {std::string("SCPaySett"), int64_t{n}}) &&
              raw.Run("INSERT INTO t_BK_Payment (FPayAcntID,FPayAcntNumber,FRecAcntNumber,FRecBank,FRecBranch,FRecName,"
                      "FAmt,FCurrency,FPurpose,FUrgent,FPayStyle,FPreparerID,FSource,FSourceID,FSourceNumber,FPersonal) "
                      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                      {int64_t{1}, std::string("0200001009000012345"), std::string("6222 0000 1111"),
                       std::string("Agricultural Bank"), std::string("Wuhan Branch"), std::string("Payee One"),
                       int64_t{1005000}, std::string("CNY"), std::string("Rent"), int64_t{0}, std::string("HD"),
                       int64_t{2}, std::string("SCPaySett"), int64_t{n}, "SN-" + std::to_string(n), int64_t{0}});
    int64_t id = 0;
    ok = ok && raw.Run("SELECT MAX(FInterID) FROM t_BK_Payment", {}, &id);
    // The component reads the covered columns back; the raw path reads them too and fingerprints the
    // same values as a row.
    ok = ok && raw.Run("SELECT " + tallo::model::FingerprintColumnList() + " FROM t_BK_Payment WHERE FInterID=?", {id});
    const std::string fingerprint = tallo::model::HashCodeFromRecord(*StoredRow(id, *p));
    ok = ok && raw.Run("UPDATE t_BK_Payment SET FHashCode=? WHERE FInterID=?", {fingerprint, id}) && raw.Run("COMMIT");
    if (!ok) return state.SkipWithError("raw create failed");
  }
}
BENCHMARK(BM_CreateRawSqlite);

void BM_CheckThroughTheComponent(benchmark::State& state) {
  const std::string& descriptor = Database().descriptor;
  const int32_t order = Database().component_check_order;
  for (auto _ : state) {
    tallo::CreateObjectAs<tallo::Update>(tallo::Update::kProgID)->Check(descriptor, order, 1);
    tallo::CreateObjectAs<tallo::Update>(tallo::Update::kProgID)->Check(descriptor, order, 0);
  }
}
BENCHMARK(BM_CheckThroughTheComponent);

// One check or uncheck by user 1 with the statements the method, its rights check, the profile lookups
// and the operation log run.
bool RawCheck(RawConnection& raw, int64_t order, bool check) {
  const std::string profile = "SELECT FValue FROM t_SystemProfile WHERE FCategory=? AND FKey=?";
  bool ok = raw.Run("BEGIN IMMEDIATE") &&
            raw.Run("SELECT FUserID FROM t_AccessRight WHERE FUserID=? AND FObjectID=? AND FSubID=? AND FAccessType=?",
                    {int64_t{1}, int64_t{4121}, int64_t{1}, int64_t{2}}) &&
            raw.Run("SELECT FUserID FROM t_User WHERE FUserID=?", {int64_t{1}}) &&
            raw.Run(profile, {std::string("SC"), std::string("BankPayCheck")}) &&
            raw.Run("SELECT s.FID AS FBankType,a.* FROM t_BK_Payment a LEFT JOIN t_BK_Acnt b ON a.FPayAcntID=b.FItemID "
                    "LEFT JOIN t_SubMessage s ON b.FBankTypeID=s.FInterID WHERE a.FInterID=" +
                    std::to_string(order));
  if (check) {
    ok = ok && raw.Run(profile, {std::string("SC"), std::string("BankPayCheckOne")}) &&
         raw.Run(std::string("UPDATE t_BK_Payment SET FCheckTime=") + kNow + ",FCheckerID=1 WHERE FInterID=" +
                 std::to_string(order));
  } else {
    ok = ok && raw.Run("UPDATE t_BK_Payment SET FCheckerID=-5,FCheckTime=NULL WHERE FInterID=" + std::to_string(order));
  }
  return ok &&
         raw.Run(std::string("INSERT INTO t_Log (FDate,FUserID,FFunctionID,FType,FDescription,FMachineName,FIP) VALUES (") +
                     kNow + ",?,?,?,?,?,?)",
                 {int64_t{1}, std::string("WB00004"), int64_t{5}, "付款单审核:" + std::to_string(order),
                  std::string("bench"), std::string("127.0.0.1")}) &&
         raw.Run("COMMIT");
}

void BM_CheckRawSqlite(benchmark::State& state) {
  RawConnection raw;
  if (!raw.ok()) return state.SkipWithError("cannot open the database");
  const int64_t order = Database().raw_check_order;
  for (auto _ : state) {
    if (!RawCheck(raw, order, true) || !RawCheck(raw, order, false)) return state.SkipWithError("raw check failed");
  }
}
BENCHMARK(BM_CheckRawSqlite);

void BM_CancelPaymentListThroughTheComponent(benchmark::State& state) {
  const std::string& descriptor = Database().descriptor;
  for (auto _ : state) {
    state.PauseTiming();
    Database().ResetList();
    state.ResumeTiming();
    auto update = tallo::CreateObjectAs<tallo::Update>(tallo::Update::kProgID);
    benchmark::DoNotOptimize(update->CancelPaymentList(descriptor, Database().list));
  }
}
BENCHMARK(BM_CancelPaymentListThroughTheComponent)->Unit(benchmark::kMillisecond);

void BM_CancelPaymentListRawSqlite(benchmark::State& state) {
  RawConnection raw;
  if (!raw.ok()) return state.SkipWithError("cannot open the database");
  const std::string& ids = Database().id_list;
  for (auto _ : state) {
    state.PauseTiming();
    Database().ResetList();
    state.ResumeTiming();
    bool ok = raw.Run("BEGIN IMMEDIATE") && raw.Run(std::string("SELECT ") + kNow + " AS FDate") &&
              raw.Run("CREATE TEMP TABLE Data (FInterID INT, FSubmitState VARCHAR(30) COLLATE tsql_ci, "
                      "FFailCode VARCHAR(30) DEFAULT '' COLLATE tsql_ci, FSource VARCHAR(30) COLLATE tsql_ci, "
                      "FSourceNumber VARCHAR(30) COLLATE tsql_ci, FModifyTag INT DEFAULT 1, FState INT DEFAULT 3, "
                      "FUserID INT DEFAULT 0)") &&
              raw.Run("INSERT INTO temp.Data (FInterID,FSubmitState,FSource,FSourceNumber,FModifyTag,FState,FUserID) "
                      "SELECT FInterID,FSubmitState,FSource,FSourceNumber,1,3,1 FROM t_BK_Payment WHERE FInterID IN (" +
                      ids + ")") &&
              raw.Run("UPDATE temp.Data SET FFailCode='FC001',FModifyTag=0,FState=4 WHERE FSubmitState IS NULL OR "
                      "LENGTH(RTRIM(FSubmitState))=0") &&
              raw.Run("UPDATE temp.Data SET FFailCode='FC002',FModifyTag=0,FState=4 WHERE FSubmitState='BK201'") &&
              raw.Run("UPDATE temp.Data SET FFailCode='FC003',FModifyTag=0,FState=4 WHERE FSubmitState IN "
                      "('WILLSUBMIT','SUBMIT_SUCCESSE','TRANSACTION_SUCCESS','TRANSACTION_NOTCONFIRM','EXCEPTION')") &&
              raw.Run("UPDATE t_BK_Payment SET FSubmiterID=-5,FSubmitTime=NULL,FReturnMessage='',FSubmitState='BK201' "
                      "WHERE FInterID IN (SELECT FInterID FROM temp.Data WHERE FModifyTag=1)") &&
              raw.Run("INSERT INTO t_BK_PaymentLog (FInterID,FOperateType,FState,FFailCode,FDate,FOperatorID) "
                      "SELECT FInterID,0,FState,FFailCode,'2024-03-10 15:00:00.000',1 FROM temp.Data") &&
              raw.Run("SELECT t1.FInterID,0 AS FOperateType,t1.FState,t1.FFailCode,t1.FSubmitState,"
                      "'2024-03-10 15:00:00' AS FDate,t2.FName AS FUserName,t1.FSource,t1.FSourceNumber "
                      "FROM temp.Data t1 LEFT JOIN t_User t2 ON t1.FUserID=t2.FUserID ORDER BY FDate,t1.FInterID") &&
              raw.Run("DROP TABLE temp.Data") && raw.Run("COMMIT");
    if (!ok) return state.SkipWithError("raw withdrawal failed");
  }
}
BENCHMARK(BM_CancelPaymentListRawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

// Real time is mostly the wait for the log's sync to disk, which swings with the machine's load; CPU time
// shows what the component itself adds, so both ratios are printed.
int main(int argc, char** argv) {
  return tallo::bench::RunBenchmarks(argc, argv, [](const tallo::bench::TimesReporter& times) {
    for (const char* method : {"Create", "Check", "CancelPaymentList"}) {
      times.PrintRatio(std::string(method) + " through the component / raw SQLite",
                       std::string("BM_") + method + "ThroughTheComponent", std::string("BM_") + method + "RawSqlite",
                       1.5, /*with_cpu=*/true);
    }
  });
}
