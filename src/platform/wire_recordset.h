// The record-set part of the wire encoding (see wire_encoding.h), kept apart so that the encoder of plain
// values does not depend on the record set's inner workings.
//   {"$recordset":{"fields":[{"name":"FInterID","type":3}, ...],"rows":[[...], ...]}}
// A field may also carry "definedSize", "precision" and "scale"; a closed record set (a statement that
// returned no rows) is {"$recordset":{"closed":true}}. Pure functions; thread-safe.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/variant.h"

namespace tallo {

// The wire form of `object` when it is a record set (every row, whatever its current position); nullopt
// for any other object.
std::optional<nlohmann::ordered_json> RecordsetToWire(const Object& object);
// A detached record set built from the body of a "$recordset" tag; error 5 for a malformed body.
Variant RecordsetFromWire(const nlohmann::ordered_json& body);

}  // namespace tallo
