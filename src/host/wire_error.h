// The wire form of a raised error, the one place where the host turns an Error into what its callers
// read: {"number":..,"source":..,"description":..,"helpFile":..,"helpContext":..}, and for a database
// error also "nativeError" (SQL Server's number for it) and "line" (the line of the batch), each only
// when the error carries it. Pure functions; thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace tallo::host {

nlohmann::ordered_json ErrorToWire(const Error& error);
// Adds "nativeError" and "line" to `wire` where `error` carries them.
void AddDatabaseDetail(nlohmann::ordered_json& wire, const Error& error);

}  // namespace tallo::host
