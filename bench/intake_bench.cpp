// The cost of the statement intake against the same work written by hand for SQLite's C API, in one
// process on the same database files (same tables, indexes and stored forms; the hand-written side
// registers the engine's text collation, which the tables' indexes need):
//   - SaveBankDetail of 10 000 lines of one account: the account lookup, the replacement of the lines'
//     days and one insert per line, committed;
//   - CreateRecNoticeByBankDetail over 100 000, 200 000 and 400 000 statement lines: 50, 100 and 200
//     accounts with 2 000 lines each over 40 days and 500 stored notices each, which cover the first 10
//     days (50 000 notices at 200 000 lines); every run derives the notices of the other 30 days and
//     commits them, and the next run starts again from the stored ones.
// The duplicate test of the derivation looks for a notice with the line's time and amount; without an
// index that starts with those columns SQLite scans every stored notice for every line, and the cost
// grows with lines times notices (68 s for 100 000 lines here, by hand as through the component). The
// files therefore get the index ix_t_BK_Notice_FTransTime (FTransTime, FAmt), which the schema should
// carry as well.
// The run ends with the ratio of each pair (goal: at most 1.3) and with how the derivation's cost grows
// from one line count to the next (goal: no faster than the lines).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sqlite/sqlite_runtime.h"
#include "frame/service_registration.h"
#include "frame/update.h"
#include "host/call_descriptor.h"
#include "host/database_setup.h"
#include "platform/currency.h"
#include "platform/date.h"
#include "platform/dictionary.h"
#include "platform/engine_session.h"
#include "platform/recordset.h"
#include "services/platform_components.h"

namespace {

namespace fs = std::filesystem;
using tallo::Currency;
using tallo::Date;
using tallo::Variant;

constexpr int kMaxAccounts = 200;
constexpr int kDays = 40;
constexpr int kCoveredDays = 10;
constexpr int kLinesPerAccountDay = 50;
constexpr int kBankType = 105;  // the demo bank whose t_SubMessage row is 1002
constexpr int kDetailLines = 10000;

// A raw connection on a database file, with the engine's collation registered.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
    runtime_ = std::make_unique<tallo::engine::SqliteRuntime>(db_);
    sqlite3_busy_timeout(db_, 30000);
    Exec("PRAGMA synchronous=FULL");
    tallo::bench::UseEnginePageCache(db_);
  }
  ~RawDatabase() {
    for (auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
    runtime_.reset();
    sqlite3_close(db_);
  }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(text + " in " + sql);
    }
  }
  // A statement prepared once per connection and reset for each use.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt*& stmt = statements_[sql];
    if (!stmt && sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return stmt;
  }
  void Step(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  int64_t Scalar(const std::string& sql) {
    sqlite3_stmt* stmt = Prepare(sql);
    Step(stmt);
    return sqlite3_column_int64(stmt, 0);
  }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<tallo::engine::SqliteRuntime> runtime_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string AccountNumber(int account) { return "6227" + std::to_string(1000000 + account); }

// Line `line` of day `day` of an account: ten minutes apart, each account a few seconds off the others,
// as no two accounts' bookings fall on the same instant.
std::string TimeText(int account, int day, int line) {
  Date t = Date::FromParts({2024, 1, 1});
  t.ms += (static_cast<int64_t>(day) * 86400 + 8 * 3600 + line * 600 + account) * 1000;
  return t.ToStorageText();
}

// A database file of the schema, with the demo banks and `kMaxAccounts` accounts of bank 105.
struct BenchFile {
  explicit BenchFile(const std::string& name) {
    folder = fs::temp_directory_path() / ("tallo_bench_intake_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "bank.db").string();
    tallo::host::InitializeDatabase(path, true);
    tallo::services::RegisterPlatformComponents();
    tallo::RegisterServiceClasses();
    descriptor = tallo::host::BuildDescriptor(
        tallo::host::DescribeDatabase(tallo::host::DescriptorConnectString(path), 1, "chs"));
    RawDatabase raw(path);
    raw.Exec("BEGIN");
    for (int a = 0; a < kMaxAccounts; ++a) {
      sqlite3_stmt* insert = raw.Prepare(
          "INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FBankTypeID, FDeleted, FReadOnly) "
          "VALUES (?, ?, ?, 1002, 0, 0)");
      sqlite3_bind_int(insert, 1, 1000 + a);
      BindText(insert, 2, AccountNumber(a));
      BindText(insert, 3, "Bench account " + std::to_string(a));
      raw.Step(insert);
    }
    raw.Exec("COMMIT");
  }
  ~BenchFile() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  std::string path;
  std::string descriptor;
};

// ---- SaveBankDetail --------------------------------------------------------------------------------

const std::vector<std::string> kDetailColumns = {
    "FAcntNumber", "FAcntName", "FTransTime",  "FDebitAmt",  "FCreditAmt", "FBalance",    "FCurrency", "FCause",
    "FExplanation", "FOppAcnt", "FOppName",    "FOppBank",   "FOppBankNo", "FBankBillNo", "FTraceNo",  "FTransType"};

struct DetailSetup {
  DetailSetup() : file("detail") {
    tallo::ResultSet contents;
    for (size_t i = 0; i < kDetailColumns.size(); ++i) {
      int type = (i >= 3 && i <= 5) ? tallo::adtype::kCurrency : tallo::adtype::kVarChar;
      contents.fields.push_back({kDetailColumns[i], type});
    }
    for (int i = 0; i < kDetailLines; ++i) {
      const int day = i / 1000;  // ten days of 1 000 lines
      Date t = Date::FromParts({2024, 3, 1 + day});
      t.ms += static_cast<int64_t>(i % 1000) * 60000;
      const bool credit = i % 2 == 0;
      contents.rows.push_back({Variant(AccountNumber(0)), Variant("Bench account 0"),
                               Variant(t.ToStorageText().substr(0, 19)),
                               Variant(Currency::FromUnits(credit ? 0 : 10 + i % 90)),
                               Variant(Currency::FromUnits(credit ? 10 + i % 90 : 0)),
                               Variant(Currency::FromScaled(12345678 + i)), Variant("CNY"), Variant("Transfer"),
                               Variant("Payment for invoice " + std::to_string(i)), Variant("6222021001122334455"),
                               Variant("Counterparty Co., Ltd."), Variant("Bank of Counterparties"), Variant("102100099996"),
                               Variant("BILL" + std::to_string(100000 + i)), Variant("TR" + std::to_string(i)),
                               Variant("01")});
    }
    lines = std::move(contents);
  }
  BenchFile file;
  tallo::ResultSet lines;
};

DetailSetup& Detail() {
  static DetailSetup setup;
  return setup;
}

void BM_SaveBankDetail(benchmark::State& state) {
  DetailSetup& setup = Detail();
  auto delivery = tallo::Recordset::FromResultSet(setup.lines);
  auto detail = std::make_shared<tallo::Dictionary>();
  detail->Value("AcntNumber", AccountNumber(0));
  detail->Value("StartDate", Date::FromParts({2024, 3, 1}));
  detail->Value("EndDate", Date::FromParts({2024, 3, 10}));
  detail->Value("Recordset", Variant(delivery));
  for (auto _ : state) {
    tallo::Update().SaveBankDetail(setup.file.descriptor, detail);
  }
  state.SetItemsProcessed(state.iterations() * kDetailLines);
}
BENCHMARK(BM_SaveBankDetail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same delivery by hand: the lookup, the delete of the range's days and the inserts, with the
// texts, amounts and times converted to the stored forms.
void BM_SaveBankDetailRawSqlite(benchmark::State& state) {
  DetailSetup& setup = Detail();
  RawDatabase raw(setup.file.path);
  const std::string number = AccountNumber(1);
  for (auto _ : state) {
    raw.Exec("BEGIN IMMEDIATE");
    sqlite3_stmt* lookup = raw.Prepare("SELECT FItemID FROM t_BK_Acnt WHERE FAcntNumber = ?");
    BindText(lookup, 1, number);
    if (sqlite3_step(lookup) != SQLITE_ROW) throw std::runtime_error("no account");
    const int64_t account_id = sqlite3_column_int64(lookup, 0);
    sqlite3_stmt* erase = raw.Prepare("DELETE FROM t_BK_Detail WHERE FAcntID = ? AND FTransTime >= ? AND FTransTime < ?");
    sqlite3_bind_int64(erase, 1, account_id);
    BindText(erase, 2, "2024-03-01");
    BindText(erase, 3, "2024-03-11");
    raw.Step(erase);
    sqlite3_stmt* insert = raw.Prepare(
        "INSERT INTO t_BK_Detail (FAcntID,FAcntNumber,FAcntName,FTransTime,FDebitAmt,FCreditAmt,FBalance,FCurrency,"
        "FCause,FExplanation,FOppAcnt,FOppName,FOppBank,FOppBankNo,FBankBillNo,FTraceNo,FTransType) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& row : setup.lines.rows) {
      sqlite3_reset(insert);
      sqlite3_bind_int64(insert, 1, account_id);
      for (int c = 0; c < 16; ++c) {
        const Variant& v = row[c];
        if (c == 2) {
          BindText(insert, c + 2, Date::Parse(v.AsString())->ToStorageText());
        } else if (v.type() == tallo::VarType::Currency) {
          sqlite3_bind_int64(insert, c + 2, v.AsCurrency().scaled);
        } else {
          BindText(insert, c + 2, v.AsString());
        }
      }
      raw.Step(insert);
    }
    raw.Exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kDetailLines);
}
BENCHMARK(BM_SaveBankDetailRawSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- CreateRecNoticeByBankDetail ---------------------------------------------------------------------

// A file with `lines` statement lines of lines / 2 000 accounts, 50 a day over 40 days, even lines
// credits and odd ones debits, amounts and times differing between accounts, and the notices of each
// account's first 10 days.
struct NoticeSetup {
  explicit NoticeSetup(int lines) : file("notices" + std::to_string(lines)) {
    const int accounts = lines / (kDays * kLinesPerAccountDay);
    const int days = kDays;
    RawDatabase raw(file.path);
    raw.Exec("CREATE INDEX ix_t_BK_Notice_FTransTime ON t_BK_Notice (FTransTime, FAmt)");
    raw.Exec("BEGIN");
    for (int a = 0; a < accounts; ++a) {
      for (int d = 0; d < days; ++d) {
        for (int k = 0; k < kLinesPerAccountDay; ++k) {
          const bool credit = k % 2 == 0;
          const int64_t amount = (100 + k) * 10000LL + a * 100;
          const std::string time = TimeText(a, d, k);
          const std::string bill = "B" + std::to_string(a) + "-" + std::to_string(d) + "-" + std::to_string(k);
          sqlite3_stmt* line = raw.Prepare(
              "INSERT INTO t_BK_Detail (FAcntID,FAcntNumber,FAcntName,FTransTime,FDebitAmt,FCreditAmt,FBalance,"
              "FCurrency,FOppAcnt,FOppName,FOppBank,FBankBillNo,FExplanation,FTraceNo) "
              "VALUES (?,?,?,?,?,?,?,'CNY','6222021001122334455','Counterparty Co.','Bank of Counterparties',?,"
              "'Invoice payment',?)");
          sqlite3_bind_int(line, 1, 1000 + a);
          BindText(line, 2, AccountNumber(a));
          BindText(line, 3, "Bench account " + std::to_string(a));
          BindText(line, 4, time);
          sqlite3_bind_int64(line, 5, credit ? 0 : amount);
          sqlite3_bind_int64(line, 6, credit ? amount : 0);
          sqlite3_bind_int64(line, 7, 99990000LL + k);
          BindText(line, 8, bill);
          BindText(line, 9, "TR" + bill);
          raw.Step(line);
          if (d < kCoveredDays) {
            sqlite3_stmt* notice = raw.Prepare(
                "INSERT INTO t_BK_Notice (FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FCurrency,"
                "FBankBillNo,FFlag) VALUES (105,?,?,?,'Bench account',?,'CNY',?,0)");
            BindText(notice, 1, credit ? "REC" : "PAY");
            BindText(notice, 2, time);
            BindText(notice, 3, AccountNumber(a));
            sqlite3_bind_int64(notice, 4, amount);
            BindText(notice, 5, bill);
            raw.Step(notice);
          }
        }
      }
    }
    raw.Exec("COMMIT");
    raw.Exec("ANALYZE");
    stored_notices = raw.Scalar("SELECT COUNT(*) FROM t_BK_Notice");
    last_stored_id = raw.Scalar("SELECT MAX(FInterID) FROM t_BK_Notice");
  }

  // Back to the stored notices, outside the timing.
  int64_t Reset() {
    RawDatabase raw(file.path);
    const int64_t derived = raw.Scalar("SELECT COUNT(*) FROM t_BK_Notice") - stored_notices;
    raw.Exec("DELETE FROM t_BK_Notice WHERE FInterID > " + std::to_string(last_stored_id));
    return derived;
  }

  BenchFile file;
  int64_t stored_notices = 0;
  int64_t last_stored_id = 0;
};

NoticeSetup& Notices(int lines) {
  static std::map<int, std::unique_ptr<NoticeSetup>> setups;
  auto& setup = setups[lines];
  if (!setup) setup = std::make_unique<NoticeSetup>(lines);
  return *setup;
}

void BM_CreateRecNoticeByBankDetail(benchmark::State& state) {
  NoticeSetup& setup = Notices(static_cast<int>(state.range(0)));
  int64_t derived = 0;
  for (auto _ : state) {
    tallo::Update().CreateRecNoticeByBankDetail(setup.file.descriptor, kBankType);
    state.PauseTiming();
    derived = setup.Reset();
    state.ResumeTiming();
  }
  state.counters["derived"] = static_cast<double>(derived);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateRecNoticeByBankDetail)
    ->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same derivation by hand: one INSERT ... SELECT per kind in SQLite's own dialect, with the same
// conditions (bank type, amount, the duplicate test with Null as the empty text, the window cut to its
// day), committed.
std::string RawDerivation(const char* type, const char* amount) {
  return std::string(
             "INSERT INTO t_BK_Notice (FBankType,FNoticeType,FTransTime,FAcntNumber,FAcntName,FAmt,FBalance,FCurrency,"
             "FOppAcnt,FOppName,FOppBank,FBankBillNo,FExplanation,FTraceNo,FFlag) "
             "SELECT CAST(c.FID AS INTEGER),'") + type + "',a.FTransTime,a.FAcntNumber,a.FAcntName,a." + amount +
         ",a.FBalance,a.FCurrency,a.FOppAcnt,a.FOppName,a.FOppBank,a.FBankBillNo,a.FExplanation,a.FTraceNo,0 "
         "FROM t_BK_Detail a LEFT JOIN t_BK_Acnt b ON a.FAcntID=b.FItemID "
         "LEFT JOIN t_SubMessage c ON b.FBankTypeID=c.FInterID "
         "WHERE a." + amount + "<>0 AND c.FID=?1 "
         "AND NOT EXISTS (SELECT 1 FROM t_BK_Notice n WHERE ifnull(n.FAcntNumber,'')=ifnull(a.FAcntNumber,'') "
         "COLLATE tsql_ci AND n.FAmt=a." + amount + " AND n.FTransTime=a.FTransTime "
         "AND ifnull(n.FBankBillNo,'')=ifnull(a.FBankBillNo,'') COLLATE tsql_ci) "
         "AND a.FTransTime>=(SELECT ifnull(date(max(n.FTransTime),'-'||?2||' days'),'1900-01-01') FROM t_BK_Notice n "
         "WHERE n.FAcntNumber=a.FAcntNumber AND n.FNoticeType='" + type + "')";
}

void BM_CreateRecNoticeRawSqlite(benchmark::State& state) {
  NoticeSetup& setup = Notices(static_cast<int>(state.range(0)));
  int64_t derived = 0;
  for (auto _ : state) {
    RawDatabase raw(setup.file.path);
    raw.Exec("BEGIN IMMEDIATE");
    for (const auto& [type, amount] : {std::pair{"REC", "FCreditAmt"}, std::pair{"PAY", "FDebitAmt"}}) {
      sqlite3_stmt* derive = raw.Prepare(RawDerivation(type, amount));
      BindText(derive, 1, std::to_string(kBankType));
      sqlite3_bind_int(derive, 2, 0);
      raw.Step(derive);
    }
    raw.Exec("COMMIT");
    state.PauseTiming();
    derived = setup.Reset();
    state.ResumeTiming();
  }
  state.counters["derived"] = static_cast<double>(derived);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateRecNoticeRawSqlite)
    ->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return tallo::bench::RunBenchmarks(argc, argv, [](const tallo::bench::TimesReporter& times) {
    times.PrintRatio("SaveBankDetail of 10 000 lines / hand-written", "BM_SaveBankDetail/min_time:2.000",
                     "BM_SaveBankDetailRawSqlite/min_time:2.000", 1.3);
    for (const char* lines : {"100000", "200000", "400000"}) {
      times.PrintRatio(std::string("CreateRecNoticeByBankDetail over ") + lines + " lines / hand-written",
                       std::string("BM_CreateRecNoticeByBankDetail/") + lines + "/iterations:3",
                       std::string("BM_CreateRecNoticeRawSqlite/") + lines + "/iterations:3", 1.3);
    }
    for (const char* name : {"BM_CreateRecNoticeByBankDetail", "BM_CreateRecNoticeRawSqlite"}) {
      const double t1 = times.Real(std::string(name) + "/100000/iterations:3");
      const double t2 = times.Real(std::string(name) + "/200000/iterations:3");
      const double t4 = times.Real(std::string(name) + "/400000/iterations:3");
      if (t1 > 0 && t2 > 0 && t4 > 0) {
        std::printf("%s growth: 200 000 / 100 000 lines %.2f, 400 000 / 200 000 lines %.2f (lines: 2.00)\n", name,
                    t2 / t1, t4 / t2);
      }
    }
  });
}
