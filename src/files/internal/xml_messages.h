// The readers of the ISO 20022 messages the component takes in: camt.052, camt.053 and camt.054 of
// every version from 001.02 to 001.13 (read by element names, so the versions' small differences, such
// as a party's name under Pty or not, read alike) and pain.002. Each reader walks an XmlStream once and
// hands over one statement, notification or report at a time, so a file of any size costs the memory
// of its largest statement.
//
// Thread-safety: the functions keep no state of their own.
#pragma once

#include <functional>

#include "files/bank_file.h"
#include "files/internal/xml_stream.h"

namespace tallo::files::internal {

using StatementSink = std::function<void(BankStatement&)>;
using ReportSink = std::function<void(StatusReport&)>;

// Reads the document's root and message element and returns its format: by the namespace of the root
// ("urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"), else by the message element's name. Error 5 for a
// document that is none of the messages read here. When `expected` is not kAuto, a document of another
// format is refused, naming both.
FileFormat ReadMessageStart(XmlStream& xml, FileFormat expected);

// The statements (camt.052, camt.053) or notifications (camt.054) of the message that
// ReadMessageStart began, each passed to `sink` when its end is read.
void ReadCashMessage(XmlStream& xml, FileFormat format, const StatementSink& sink);

// The status report of the pain.002 message that ReadMessageStart began.
void ReadStatusReport(XmlStream& xml, const ReportSink& sink);

}  // namespace tallo::files::internal
