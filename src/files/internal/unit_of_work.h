// The unit of work of the files layer: several method calls that commit together. Internal to src/files/.
// Thread-safety: runs on the calling thread; a caller transaction belongs to its thread.
#pragma once

#include <string>

#include "platform/caller_transaction.h"
#include "platform/error.h"

namespace tallo::files::internal {

// Runs `work` in a caller transaction of its own that commits when `work` returns (or, for a dry run,
// rolls back), and rolls back when it raises; inside the caller transaction already active on the
// thread it simply runs, and the caller's transaction decides. Error 5 (`source`) for a dry run inside
// a caller's transaction, which could not roll back alone.
template <class Work>
void AsOneUnit(bool dry_run, const char* source, Work&& work) {
  if (CallerTransaction::ActiveOnThisThread()) {
    if (dry_run) throw Error(errors::kInvalidProcedureCall, source, "a dry run cannot run inside the caller's transaction");
    work();
    return;
  }
  CallerTransaction transaction;
  transaction.Begin();
  try {
    work();
  } catch (...) {
    transaction.Rollback();
    throw;
  }
  if (dry_run) transaction.Rollback();
  else transaction.Commit();
}

}  // namespace tallo::files::internal
