// Info: the read side of the component, created by ProgID "Tallo_Bank.Info". It supports transactions:
// a call joins its caller's transaction where there is one and runs without one otherwise. Every method
// takes the connection descriptor first and runs in the frame of ServiceObject.
//
// Thread-safety: one caller at a time on one thread (apartment model).
#pragma once

#include <string_view>

#include "frame/service_object.h"
#include "platform/date.h"

namespace tallo {

class Info final : public ServiceObject {
 public:
  static constexpr std::string_view kProgID = "Tallo_Bank.Info";
  static constexpr TransactionAttribute kTransactionAttribute = TransactionAttribute::Supported;

  Info() : ServiceObject(kTransactionAttribute) {}

  // The database server's current date and time. Errors of the set-up and the database pass unchanged.
  Date GetCurrentDate(std::string_view sDsn);
};

}  // namespace tallo
