// Concurrent writers on one database file. Half of them begin like payment creation, with an UPDATE of one
// shared lock row; the other half read first and write afterwards, like a payment edit, which is where a
// transaction that takes the write lock only at its first write would fail at once instead of waiting.
// No writer may fail with a lock error, every commit must be there at the end, and no two transactions
// may overlap (the count each one reads stays its own until it commits).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/command.h"
#include "platform/connection.h"
#include "platform/error.h"
#include "platform/recordset.h"
#include "scratch_database.h"

namespace tallo {
namespace {

TEST(SqliteConcurrency, ConcurrentWriteTransactionsWaitAndAllCommit) {
  constexpr int kThreads = 8;
  constexpr int kTransactionsPerThread = 500;
  testing_support::ScratchDatabase db("concurrency");
  const std::string connect = db.ConnectString();
  {
    auto setup = Connection::Create();
    setup->Open(connect);
    setup->Execute("create table t_SubSystem (FNumber varchar(20))");
    setup->Execute("insert into t_SubSystem (FNumber) values ('Gl')");
    setup->Execute("create table t_Log (FThread int, FSeq int, FOrder int)");
  }

  std::mutex failures_mu;
  std::vector<std::string> failures;
  auto writer = [&](int thread) {
    for (int seq = 0; seq < kTransactionsPerThread; ++seq) {
      try {
        // One logical connection per transaction, as every method call opens its own.
        auto connection = Connection::Create();
        connection->Open(connect);
        connection->BeginTrans();
        const bool reads_first = thread % 2 == 1;
        std::shared_ptr<Recordset> count;
        if (reads_first) count = connection->Execute("select count(*) from t_Log");
        connection->Execute("Update t_SubSystem Set FNumber='Gl' Where  FNumber='Gl'");
        if (!reads_first) count = connection->Execute("select count(*) from t_Log");
        // The count read inside the transaction cannot change before it commits, so the orders written
        // are 1, 2, 3, ... without a gap or a repeat.
        const int order = ToI4(count->Fields(0).Value()) + 1;
        Command insert;
        insert.SetActiveConnection(connection);
        insert.SetCommandText("insert into t_Log (FThread, FSeq, FOrder) values (?, ?, ?)");
        for (int value : {thread, seq, order}) {
          insert.Parameters().Append(insert.CreateParameter("", adtype::kInteger, ado::kParamInput, 4, Variant(value)));
        }
        insert.Execute();
        connection->CommitTrans();
        connection->Close();
      } catch (const Error& e) {
        std::lock_guard lock(failures_mu);
        failures.push_back("thread " + std::to_string(thread) + " seq " + std::to_string(seq) + ": " +
                           e.description());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(writer, t);
  for (auto& t : threads) t.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  auto check = Connection::Create();
  check->Open(connect);
  auto totals = check->Execute(
      "select count(*), count(distinct FThread * 1000 + FSeq), count(distinct FOrder), min(FOrder), max(FOrder) "
      "from t_Log");
  const int64_t expected = int64_t{kThreads} * kTransactionsPerThread;
  for (int column = 0; column < 3; ++column) EXPECT_EQ(ToI8(totals->Fields(column).Value()), expected) << column;
  EXPECT_EQ(ToI8(totals->Fields(3).Value()), 1);
  EXPECT_EQ(ToI8(totals->Fields(4).Value()), expected);
}

}  // namespace
}  // namespace tallo
