// How the query methods open the record set they hand back: client-side, forward-only and read-only on
// the call's connection, and remembered in the call's scope so that the frame detaches it whether the
// method ends well or not.
//
// Stateless; one call, one thread.
#pragma once

#include <memory>
#include <string_view>

#include "frame/method_scope.h"
#include "platform/recordset.h"

namespace tallo::queries::internal {

std::shared_ptr<Recordset> OpenReadOnly(MethodScope& call, std::string_view text);

}  // namespace tallo::queries::internal
