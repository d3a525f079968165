// Files: the bank files of the component as methods a host can call by name (class "Tallo_Bank.Files"):
// Import takes a file's bytes in, ExportPain001 hands a pain.001 file's bytes out. Both go through
// FileImport and ExportPain001, with the same rules as the command line.
//
// Thread-safety: an object keeps nothing between calls; one caller at a time on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/variant.h"
#include "platform/vector.h"

namespace tallo::files {

class Files {
 public:
  // Imports the file `File` (bytes, or a text) of format `Format` ("auto" or a format name) and returns
  // one dictionary per statement, notification or report, as the command line prints them: a refused
  // one says so in "taken" and "error" and left nothing stored. Inside a caller's transaction a refusal
  // raises instead. Error 5 for an unknown format.
  std::shared_ptr<Vector> Import(std::string_view sDsn, const Variant& File, std::string_view Format = "auto",
                                 bool DryRun = false, bool Strict = false);
  // The pain.001 file ("09" or "03") of the checked orders not yet submitted, or of the ids in
  // `Payments`; with `MarkSubmitted` they become WILLSUBMIT under the message id in the same unit of work.
  Bytes ExportPain001(std::string_view sDsn, std::string_view Version = "09",
                      const std::shared_ptr<Vector>& Payments = nullptr, bool MarkSubmitted = false);
};

}  // namespace tallo::files
