#include "model/payment_fingerprint.h"

#include <array>
#include <string_view>

#include "model/md5_digest.h"
#include "model/table_names.h"
#include "platform/field.h"
#include "platform/text_transform.h"
#include "platform/variant.h"

namespace tallo::model {
namespace {

// The five values after the order id, in the order they are joined.
constexpr std::array<std::string_view, 5> kValueColumns = {column::kPayAcntID, column::kPayAcntNumber,
                                                           column::kRecAcntNumber, column::kRecBank,
                                                           column::kAmt};

// ToText refuses Null, which the fingerprint takes as the empty text.
void AppendTextForm(std::string& out, const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return;
  if (value.type() == VarType::String) {
    out += value.AsString();
  } else {
    out += ToText(value);
  }
}

std::string Fingerprint(const std::string& text) {
  // A transform object per fingerprint, as the text it returns depends only on the text it is given.
  const std::string transformed = TextTransform().Apply(text);
  return HexDigest(transformed);
}

}  // namespace

std::string FingerprintText(int32_t inter_id, const Dictionary& properties) {
  std::string text = std::to_string(inter_id);
  for (const std::string_view key : kValueColumns) AppendTextForm(text, properties.GetValue(key, Variant("")));
  return text;
}

std::string FingerprintText(const Recordset& rs) {
  std::string text;
  AppendTextForm(text, rs.Fields(column::kInterID).Value());
  for (const std::string_view name : kValueColumns) AppendTextForm(text, rs.Fields(name).Value());
  return text;
}

std::string HashCodeFromProperties(int32_t inter_id, const Dictionary& properties) {
  return Fingerprint(FingerprintText(inter_id, properties));
}

std::string HashCodeFromRecord(const Recordset& rs) { return Fingerprint(FingerprintText(rs)); }

}  // namespace tallo::model
