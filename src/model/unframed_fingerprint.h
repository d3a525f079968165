// The fingerprint rule that orders were stored under before values were framed: the text forms of the
// order's id, paying account id, paying account number, payee account number, payee bank and amount
// joined with nothing between them (Null and Empty as the empty text), keyed and digested as the current
// rule does. It lets values trade characters ("Bank 9" + 100 reads as "Bank " + 9100), so it serves only
// `tallo-bank init`, which re-fingerprints under the current rule the orders whose stored fingerprint
// this rule still confirms. Verification never uses it.
//
// Thread-safety: as payment_fingerprint.h.
#pragma once

#include <string>

#include "platform/recordset.h"

namespace tallo::model {

// The unframed text of the current row of `rs`. Raises 3021 without a current row and 3265 when a
// column is missing.
std::string UnframedFingerprintTextForUpgrade(const Recordset& rs);

// The 32-character fingerprint that the unframed rule gives the current row of `rs`.
std::string UnframedHashCodeForUpgrade(const Recordset& rs);

}  // namespace tallo::model
