#include "host/wire_error.h"

namespace tallo::host {

nlohmann::ordered_json ErrorToWire(const Error& error) {
  return nlohmann::ordered_json{{"number", error.number()},
                                {"source", error.source()},
                                {"description", error.description()},
                                {"helpFile", error.help_file()},
                                {"helpContext", error.help_context()}};
}

}  // namespace tallo::host
