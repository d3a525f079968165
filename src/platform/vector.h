// Vector: the 1-based indexed collection that carries lists of values (typically one Dictionary per row)
// across the component's boundary. Items are Variants; an item that holds an object shares it.
//
// Thread-safety: none of its own. Concurrent reads are safe; Add must not overlap any other use.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/variant.h"

namespace tallo {

class Vector : public Object {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Add(Variant item) { items_.push_back(std::move(item)); }
  // Item `index` (1-based). Error 5 outside 1..Count.
  const Variant& Item(int32_t index) const;

  // All items in order, for walking them without index arithmetic.
  const std::vector<Variant>& Items() const { return items_; }

 private:
  std::vector<Variant> items_;
};

}  // namespace tallo
