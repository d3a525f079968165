// Creations of payment orders from many threads at once on one database: the lock that creation takes
// keeps each insert and the read of the highest id together, so every call gets the id of its own row
// and stores the fingerprint of its own values.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "payments/payment_database.h"

namespace tallo {
namespace {

using testing_support::PaymentDatabase;

TEST(PaymentConcurrencyTest, EightThreadsCreatingAtOnceGetDistinctIdsAndTheirOwnFingerprints) {
  constexpr int kThreads = 8;
  constexpr int kOrdersPerThread = 200;
  PaymentDatabase db("payment_concurrency");
  const std::string descriptor = db.Descriptor();

  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::string> failures(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      try {
        auto update = PaymentDatabase::NewUpdate();
        for (int i = 0; i < kOrdersPerThread; ++i) {
          // Each order's values name its thread and number, so a fingerprint stored for another
          // call's row would not match the row.
          auto properties = PaymentDatabase::OrderProperties();
          properties->Value("FRecAcntNumber", Variant("T" + std::to_string(t) + "-" + std::to_string(i)));
          properties->Value("FAmt", Variant(std::to_string(t * 1000 + i) + ".25"));
          ids[t].push_back(update->Create(descriptor, properties));
        }
      } catch (const Error& e) {
        failures[t] = e.source() + ": " + e.description();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<int32_t> distinct;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(ids[t].size(), static_cast<size_t>(kOrdersPerThread)) << "thread " << t;
    distinct.insert(ids[t].begin(), ids[t].end());
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kOrdersPerThread));
  EXPECT_EQ(distinct.count(0), 0u);
  EXPECT_EQ(db.Count("t_BK_Payment"), kThreads * kOrdersPerThread);

  // Each id names the row of the call that got it, and every stored fingerprint is its row's.
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < static_cast<int>(ids[t].size()); ++i) {
      EXPECT_EQ(db.Scalar("SELECT FRecAcntNumber FROM t_BK_Payment WHERE FInterID=" + std::to_string(ids[t][i])),
                Variant("T" + std::to_string(t) + "-" + std::to_string(i)));
    }
  }
  auto connection = Connection::Create();
  connection->Open(db.ConnectString());
  std::shared_ptr<Recordset> rows = connection->Execute("SELECT * FROM t_BK_Payment ORDER BY FInterID");
  int verified = 0;
  for (; !rows->Eof(); rows->MoveNext()) {
    EXPECT_EQ(ToText(rows->Fields("FHashCode").Value()), model::HashCodeFromRecord(*rows))
        << "order " << ToText(rows->Fields("FInterID").Value());
    ++verified;
  }
  EXPECT_EQ(verified, kThreads * kOrdersPerThread);
}

}  // namespace
}  // namespace tallo
