// The reader of SWIFT MT940 customer statements: one or more statements per file (each from its :20:
// to the next, or to a "-" line), lines ending in CRLF or LF, SWIFT's block headers around them
// tolerated. Tags read: :20:, :25:, :28C:, :60F:/:60M:, :61:, :86: (plain, or with the ?nn subfields of
// the German banks' structured form), :62F:/:62M:, :64:. Streams the file, one statement at a time.
//
// Thread-safety: the function keeps no state of its own.
#pragma once

#include <istream>
#include <string>

#include "files/internal/xml_messages.h"

namespace tallo::files::internal {

// Passes each statement of `in` to `sink`. Error 5 naming `describe` and the line for a tag that does
// not read (a :61: without an amount, a balance without its mark or date, a statement without :25:).
void ReadMt940(std::istream& in, const std::string& describe, const StatementSink& sink);

}  // namespace tallo::files::internal
