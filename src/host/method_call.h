// One call of a method of the method table, as every host makes it: the caller's JSON parameters bound
// to the method's declared parameters, the method invoked on a descriptor the host built, and what it
// hands back put into the wire encoding. The command line (`tallo-bank call`) and the network host
// (`tallo-bank serve`) both call through here, so that both take and give the same values.
//
// Thread-safety: the functions may run on any thread; RegisterCallables may be called any number of
// times.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "host/method_table.h"
#include "platform/variant.h"

namespace tallo::host {

// Registers what a method needs to run in this process: the embedded engine, the platform components
// and the component's two classes.
void RegisterCallables();

// The arguments of `method` from the caller's JSON (null for none): an object by parameter name (any
// letter case) or an array in order, each value decoded from the wire and converted to its parameter's
// type, omitted optional ones with their defaults. Error 5 with a description naming the parameter for
// anything the method cannot take; for a whole-number parameter that is not one, the whole-number
// conversion's 13 (type mismatch) or 6 (overflow) with such a description.
std::vector<Variant> BindArguments(const MethodEntry& method, const nlohmann::ordered_json& parameters);

// What a call that returned hands back, in the wire encoding.
struct WireOutcome {
  nlohmann::ordered_json result;  // null for a method without a result
  nlohmann::ordered_json out;     // the in/out parameters by name; an empty object when there are none
};

// Invokes `method` on `descriptor` with bound `arguments` (in/out values are written back into them).
// The method's errors pass out unchanged.
WireOutcome InvokeOnWire(const MethodEntry& method, const std::string& descriptor, std::vector<Variant>& arguments);

}  // namespace tallo::host
