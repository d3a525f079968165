// Update: the write side of the component, created by ProgID "Tallo_Bank.Update". It requires a
// transaction: a call joins its caller's transaction or runs in one of its own, which commits only when
// the call's last vote is complete, so a failed call leaves nothing behind. Every method takes the
// connection descriptor first and runs in the frame of ServiceObject.
//
// Thread-safety: one caller at a time on one thread (apartment model).
#pragma once

#include <string_view>

#include "frame/service_object.h"

namespace tallo {

class Update final : public ServiceObject {
 public:
  static constexpr std::string_view kProgID = "Tallo_Bank.Update";
  static constexpr TransactionAttribute kTransactionAttribute = TransactionAttribute::Required;

  Update() : ServiceObject(kTransactionAttribute) {}
};

}  // namespace tallo
