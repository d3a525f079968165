// The payment order's fingerprint (t_BK_Payment.FHashCode): the digest (HexDigest) of the keyed
// transformation (TextTransform::Apply) of the fingerprint text. The fingerprint text joins, with no
// separator, the text forms of the order's id, paying account id, paying account number, receiving
// account number, receiving bank and amount, in that order. A text form is the standard conversion to
// text (whole numbers in decimal digits, amounts in plain notation without trailing zeros, texts as
// they are); Null, Empty and an absent key give the empty text.
//
// Creation computes it from the caller's values as passed; verification recomputes it from the stored
// row. The two agree only when the stored values have the same text forms as the passed ones (an
// amount passed as the text "100.00" is stored as the number 100 and does not verify).
//
// The transformation's output is 64 ASCII hexadecimal digits, so the digest always sees 64 bytes of
// single-byte text, whatever characters the order's values hold.
//
// Thread-safety: each call uses its own transform and digest state; safe from any thread as long as the
// dictionary or record set passed is not used elsewhere at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dictionary.h"
#include "platform/recordset.h"

namespace tallo::model {

// The fingerprint text of an order about to be stored: `inter_id`, then the values under "FPayAcntID",
// "FPayAcntNumber", "FRecAcntNumber", "FRecBank" and "FAmt" in `properties`, exactly as passed.
std::string FingerprintText(int32_t inter_id, const Dictionary& properties);
// The fingerprint text of the current row of `rs`, from its columns FInterID, FPayAcntID,
// FPayAcntNumber, FRecAcntNumber, FRecBank and FAmt. Raises 3021 without a current row and 3265 when a
// column is missing.
std::string FingerprintText(const Recordset& rs);

// The 32-character fingerprint over FingerprintText(inter_id, properties). Raises what the transform
// raises when no usable key is configured.
std::string HashCodeFromProperties(int32_t inter_id, const Dictionary& properties);
// The 32-character fingerprint over FingerprintText(rs).
std::string HashCodeFromRecord(const Recordset& rs);

}  // namespace tallo::model
