// The payment order's fingerprint (t_BK_Payment.FHashCode): the digest (HexDigest) of the keyed
// transformation (TextTransform::Apply) of the fingerprint text of the order's stored row. Creation
// reads the new row back and verification reads the row again, and both go through FingerprintText, so
// the form in which a caller passed a value ("100.00", " 100", "007") never matters: only what the
// database holds.
//
// The text covers the order's id, paying account id, paying account number, payee account number,
// payee bank, payee name, amount and currency, in that order (FingerprintColumnList). It starts with the
// tag "P2" and then frames each value: its text form (the standard conversion to text: whole numbers in
// decimal digits, amounts in plain notation without trailing zeros, texts as they are) preceded by its
// length in bytes and a colon, "5:Payee"; Null and Empty are the single letter "N". A frame starts with
// a digit or "N" and says where it ends, so no two different tuples of values give one text, and the tag
// keeps every text apart from the unframed texts that orders were once fingerprinted with (which always
// start with the order id's digits).
//
// The transformation's output is 64 ASCII hexadecimal digits, which the digest takes whole (one block,
// RFC 1321 padding): every value of the text counts, whatever its length or characters.
//
// Thread-safety: each call uses its own transform and digest state; safe from any thread as long as the
// record set passed is not used elsewhere at the same time.
#pragma once

#include <string>

#include "platform/recordset.h"

namespace tallo::model {

// The covered columns as a select list, "FInterID,FPayAcntID,...", for reading a row back.
const std::string& FingerprintColumnList();

// The fingerprint text of the current row of `rs`, from the columns of FingerprintColumnList (any other
// columns, in any order, are ignored). Raises 3021 without a current row and 3265 when a column is
// missing.
std::string FingerprintText(const Recordset& rs);

// The 32-character fingerprint over FingerprintText(rs). Raises what the transform raises when no usable
// key is configured.
std::string HashCodeFromRecord(const Recordset& rs);

}  // namespace tallo::model
