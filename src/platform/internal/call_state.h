// The per-thread state of the call context shared by ObjectContext and CallerTransaction: the innermost
// running call and the thread's active caller transaction. Internal to src/platform/.
// Thread-safety: every value is thread_local.
#pragma once

namespace tallo {
class ObjectContext;
namespace internal {
class CallTransaction;

ObjectContext*& CurrentCallContext();
CallTransaction*& CurrentCallerTransaction();

}  // namespace internal
}  // namespace tallo
