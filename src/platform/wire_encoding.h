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

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/variant.h"

namespace tallo {

nlohmann::ordered_json ToWire(const Variant& value);

// Integers come back exact: within 32 bits as a 32-bit integer, beyond that (64 bits and more) as a
// decimal; one that no decimal holds (more than 28 digits) is refused with error 6.
Variant FromWire(const nlohmann::ordered_json& json);

// Parses JSON text for FromWire. A plain JSON parse turns an integer beyond 64 bits into a double and
// loses its digits (a 20-digit account number becomes 4.40501480001E+19); this one writes such an
// integer as {"$decimal":"<its digits>"}, which FromWire reads as the exact decimal. Everything else is
// as nlohmann's parse gives it. Raises nlohmann's exceptions for text that is not JSON (parse_error) or
// holds a number beyond the double's range (out_of_range), and error 5 "nested deeper than <max_depth>
// levels" for a value inside more than `max_depth` arrays and objects.
nlohmann::ordered_json ParseWire(const std::string& text, int max_depth = std::numeric_limits<int>::max());

}  // namespace tallo
