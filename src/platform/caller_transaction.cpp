#include "platform/caller_transaction.h"

#include <string>

#include "platform/ambient_session.h"
#include "platform/error.h"
#include "platform/internal/call_state.h"
#include "platform/internal/call_transaction.h"
#include "platform/object_context.h"

namespace tallo {

namespace {
constexpr const char* kSource = "Tallo.CallerTransaction";

[[noreturn]] void Refuse(const char* description) {
  throw Error(errors::kInvalidProcedureCall, kSource, description);
}
}  // namespace

CallerTransaction::CallerTransaction() = default;

CallerTransaction::~CallerTransaction() {
  if (!transaction_) return;
  if (thread_ == std::this_thread::get_id() && internal::CurrentCallerTransaction() == transaction_.get()) {
    internal::CurrentCallerTransaction() = nullptr;
    SetAmbientSessionProvider(previous_provider_);
  }
  transaction_->Rollback();
}

void CallerTransaction::Begin() {
  if (transaction_) Refuse("The caller transaction has already begun.");
  if (InCall()) Refuse("A caller transaction cannot begin inside a call.");
  if (internal::CurrentCallerTransaction()) Refuse("Another caller transaction is active on this thread.");
  transaction_ = std::make_unique<internal::CallTransaction>();
  thread_ = std::this_thread::get_id();
  internal::CurrentCallerTransaction() = transaction_.get();
  previous_provider_ = SetAmbientSessionProvider(transaction_.get());
}

void CallerTransaction::Commit() { Finish(true); }
void CallerTransaction::Rollback() { Finish(false); }

bool CallerTransaction::IsActive() const { return transaction_ != nullptr; }
bool CallerTransaction::ActiveOnThisThread() { return internal::CurrentCallerTransaction() != nullptr; }
bool CallerTransaction::IsDoomed() const { return transaction_ && transaction_->Doomed(); }

void CallerTransaction::Finish(bool commit) {
  if (!transaction_) Refuse("No caller transaction is active.");
  if (thread_ != std::this_thread::get_id()) Refuse("A caller transaction ends on the thread that began it.");
  if (InCall()) Refuse("A caller transaction cannot end inside a call.");
  std::unique_ptr<internal::CallTransaction> transaction = std::move(transaction_);
  internal::CurrentCallerTransaction() = nullptr;
  SetAmbientSessionProvider(previous_provider_);
  if (!commit) {
    transaction->Rollback();
    return;
  }
  if (transaction->Doomed()) {
    transaction->Rollback();
    throw Error(errors::kTransactionAborted, kSource, kTransactionAbortedDescription);
  }
  transaction->Commit();
}

}  // namespace tallo
