#include "engine/sqlite/internal/provider_error.h"

#include <sqlite3.h>

#include "platform/error.h"

namespace tallo::engine::internal {

void RaiseProviderError(int32_t number, std::string description) {
  throw Error(number, kProviderSource, std::move(description));
}

void RaiseLockTimeout() {
  Error e(kProviderErrorNumber, kProviderSource, kLockTimeoutText);
  throw e.set_native_number(kLockTimeoutNativeNumber);
}

void RaiseSqliteError(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) RaiseLockTimeout();
  RaiseProviderError(kProviderErrorNumber, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace tallo::engine::internal
