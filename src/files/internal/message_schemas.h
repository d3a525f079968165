// The XML schemas of the messages the component writes, compiled in from resources/iso20022/ so that
// the export needs no files beside the tool. Internal to src/files/. Immutable; safe from any thread.
#pragma once

#include <string_view>

namespace tallo::files::internal {

// The text of the schema file `name` ("pain.001.001.09.xsd"); empty when there is none.
std::string_view MessageSchema(std::string_view name);

}  // namespace tallo::files::internal
