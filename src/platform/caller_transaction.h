// CallerTransaction: a transaction that a caller opens around several method calls, as a client of the
// application server would. While it is active on the thread, every call (Info and Update alike) joins
// it and every connection opened enlists in it; a call that ends with an abort vote (or without a
// complete vote) dooms it. Commit of a doomed transaction rolls it back and raises
// errors::kTransactionAborted; nothing is committed.
//
// Ownership: the object owns the transaction's sessions from Begin until Commit or Rollback; destroying
// it while the transaction is still active rolls back. Connections still open at Commit or Rollback keep
// their session but it is no longer in a transaction.
//
// Thread-safety: a caller transaction belongs to the thread that began it. Begin, Commit and Rollback
// must run on that thread, outside any call; only one caller transaction is active per thread.
#pragma once

#include <memory>
#include <thread>

namespace tallo {

class AmbientSessionProvider;

namespace internal {
class CallTransaction;
}

class CallerTransaction {
 public:
  CallerTransaction();
  // Rolls back when neither Commit nor Rollback ended the transaction; never raises.
  ~CallerTransaction();
  CallerTransaction(const CallerTransaction&) = delete;
  CallerTransaction& operator=(const CallerTransaction&) = delete;

  // Starts the transaction on this thread. Error 5 when this object already began one, when another
  // caller transaction is active on the thread, or inside a call.
  void Begin();
  // Commits every session of the transaction. A doomed transaction is rolled back instead and raises
  // errors::kTransactionAborted; a failing commit rolls back what it can and raises the engine's error.
  // Error 5 when no transaction is active, on another thread, or inside a call.
  void Commit();
  // Rolls the transaction back. Error 5 when no transaction is active, on another thread, or inside a
  // call.
  void Rollback();

  bool IsActive() const;
  // True when a caller transaction (of any object) is active on this thread: a routine that would begin
  // its own joins that one instead.
  static bool ActiveOnThisThread();
  // True when a call has voted to abort inside the transaction.
  bool IsDoomed() const;

 private:
  void Finish(bool commit);

  std::unique_ptr<internal::CallTransaction> transaction_;
  AmbientSessionProvider* previous_provider_ = nullptr;
  std::thread::id thread_;
};

}  // namespace tallo
