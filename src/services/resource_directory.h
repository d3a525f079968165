// Where the resource loader finds the message catalogues (<language>.json). The folder is, first found:
// the environment variable TALLO_RESOURCE_DIR; the folder set in process with SetResourceDirectory; the
// installed folder "../share/tallo-bank/resources" beside the running executable's folder; the
// "resources" folder of the source tree this library was built from.
//
// Thread-safety: all functions may be called from any thread. Each catalogue file is read once per
// process: a change of folder makes later lookups read the new folder's files, but a file already read is
// not read again when it changes.
#pragma once

#include <filesystem>
#include <string>

namespace tallo::services {

// Sets the in-process folder (an empty path removes the setting).
void SetResourceDirectory(std::filesystem::path folder);
// The folder the loader uses now, by the order above; empty when none of them exists.
std::filesystem::path ResourceDirectory();

}  // namespace tallo::services
