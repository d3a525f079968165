// The wire form of a raised error, the one place where the host turns an Error into what its callers
// read: {"number":..,"source":..,"description":..,"helpFile":..,"helpContext":..}. Pure function;
// thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace tallo::host {

nlohmann::ordered_json ErrorToWire(const Error& error);

}  // namespace tallo::host
