#include "platform/vector.h"

#include "platform/error.h"

namespace tallo {

const Variant& Vector::Item(int32_t index) const {
  if (index < 1 || index > Count()) RaiseRuntimeError(errors::kInvalidProcedureCall, "Ferro.Vector.Item");
  return items_[static_cast<size_t>(index - 1)];
}

}  // namespace tallo
