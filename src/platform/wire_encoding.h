// The wire encoding of values: how a Variant is written as JSON for the command-line tool and the HTTP
// service, and read back. Scalars map to JSON scalars where JSON has an exact form, the rest to tagged
// objects ({"$currency":"-12.3400"}, {"$date":"2024-03-10T15:00:00.000"}, ...); a Dictionary is a JSON
// object, a Vector a JSON array, a record set {"$recordset":{"fields":[...],"rows":[[...]]}}.
// A Dictionary whose only key starts with "$" would read back as a tagged value, so it is written as
// {"$dictionary":{...}}.
//
// Pure functions; thread-safe. Decoding raises error 5 (invalid procedure call or argument) with a
// description naming what is wrong, for JSON that is not a value of this encoding.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/variant.h"

namespace tallo {

nlohmann::ordered_json ToWire(const Variant& value);
Variant FromWire(const nlohmann::ordered_json& json);

}  // namespace tallo
