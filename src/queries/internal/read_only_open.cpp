#include "queries/internal/read_only_open.h"

#include "platform/connection.h"
#include "platform/data_access_enums.h"
#include "platform/variant.h"

namespace tallo::queries::internal {

std::shared_ptr<Recordset> OpenReadOnly(MethodScope& call, std::string_view text) {
  auto recordset = std::make_shared<Recordset>();
  recordset->SetCursorLocation(ado::kUseClient);
  call.SetResult(recordset);
  recordset->Open(text, Variant(call.ConnectionRef()), ado::kOpenForwardOnly, ado::kLockReadOnly);
  return recordset;
}

}  // namespace tallo::queries::internal
