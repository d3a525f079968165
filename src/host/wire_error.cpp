#include "host/wire_error.h"

namespace tallo::host {

void AddDatabaseDetail(nlohmann::ordered_json& wire, const Error& error) {
  if (error.native_number() != 0) wire["nativeError"] = error.native_number();
  if (error.line() != 0) wire["line"] = error.line();
}

nlohmann::ordered_json ErrorToWire(const Error& error) {
  nlohmann::ordered_json wire{{"number", error.number()},
                              {"source", error.source()},
                              {"description", error.description()},
                              {"helpFile", error.help_file()},
                              {"helpContext", error.help_context()}};
  AddDatabaseDetail(wire, error);
  return wire;
}

}  // namespace tallo::host
