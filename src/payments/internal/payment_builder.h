// The command builder of a payment order: the 30 payment fields of t_BK_Payment that a caller may set,
// with their types, sizes, required flags and defaults, in the column order of the insert. Creation and
// editing of an order both write through it, so that both check every value the same way.
//
// The builder belongs to the calling method and runs on its connection; no state of its own here. One
// call on one thread.
#pragma once

#include <memory>

#include "platform/connection.h"
#include "platform/dictionary.h"
#include "sql/command_builder.h"

namespace tallo {
class CDataSource;
}

namespace tallo::payments::internal {

// A builder for t_BK_Payment bound to `data_source` and `connection`, holding a copy of `properties`
// as its values (nothing it converts reaches the caller's dictionary) and describing the 30 payment
// fields; without `properties` it describes none, so it writes nothing.
std::unique_ptr<CommandBuilder> PreparePaymentBuilder(const std::shared_ptr<CDataSource>& data_source,
                                                      const std::shared_ptr<Dictionary>& properties,
                                                      const std::shared_ptr<Connection>& connection);

}  // namespace tallo::payments::internal
