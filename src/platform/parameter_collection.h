// ParameterCollection: the ordered parameters of a Command, bound to the `?` markers of its text by
// position. Items are found by 0-based position or by name (any letter case; the first of a name wins).
//
// Ownership: holds shared references to its parameters.
//
// Thread-safety: one thread at a time.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/parameter.h"

namespace tallo {

class ParameterCollection {
 public:
  // 3001 for nullptr, 3708 for a parameter without a type, 3367 when it is already in the collection.
  void Append(std::shared_ptr<Parameter> parameter);
  // 3265 for a position or name the collection does not hold.
  void Delete(int index);
  void Delete(std::string_view name);
  int Count() const { return static_cast<int>(items_.size()); }
  const std::shared_ptr<Parameter>& Item(int index) const;
  const std::shared_ptr<Parameter>& Item(std::string_view name) const;

  // Every parameter in order, as the engine receives them, into `bound` (resized to Count()), reusing
  // the storage of its elements.
  void BindInto(std::vector<BoundParameter>& bound) const;

 private:
  int Find(std::string_view name) const;
  std::vector<std::shared_ptr<Parameter>> items_;
};

}  // namespace tallo
