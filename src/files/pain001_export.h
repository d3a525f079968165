// Pain001Export: the checked payment orders not yet submitted, as a pain.001 credit transfer initiation
// (version 001.001.09, or 001.001.03 for the banks still on it), one payment information block per
// paying account. The orders are read through Info.GetPaymentList (the caller needs the right to read
// them) and their fingerprints tested through Info.VerifyPayment: one that does not verify refuses the
// whole file, naming each such order. The file is validated against the message's XML schema (compiled
// into the component from resources/iso20022/) before it is handed over. Marking the exported orders as
// submitted (state WILLSUBMIT, the message id as package id) goes through Update.UpdatePayState in the
// same caller transaction as the export, so a failure exports nothing and marks nothing.
//
// Thread-safety: the functions keep no state; libxml2's schema parser is used per call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/currency.h"

namespace tallo::files {

enum class Pain001Version { k09, k03 };

struct ExportRequest {
  Pain001Version version = Pain001Version::k09;
  std::vector<int32_t> payment_ids;  // empty: every checked order not yet submitted
  bool mark_submitted = false;
  std::string message_id;  // empty: one made from the time and the first order id
};

struct ExportResult {
  std::string xml;
  std::string message_id;
  std::vector<int32_t> payments;
  Currency total;
};

// Builds and validates the file and hands it to `write` (may be empty) inside the unit of work: when
// `write` raises, nothing is marked. Error 5 when there is no order to export, when an order given is
// not a checked order that the bank has not yet been given, when a fingerprint does not verify, or when
// the file does not validate (the schema's message says where).
ExportResult ExportPain001(const std::string& sDsn, const ExportRequest& request,
                           const std::function<void(const std::string& xml)>& write = {});

// The schema errors of `xml` against the schema of `version`; empty when it validates.
std::string SchemaErrors(const std::string& xml, Pain001Version version);

}  // namespace tallo::files
