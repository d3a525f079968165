// Arbitrary bytes as text converted to every numeric kind (and Boolean). Each conversion either gives a
// value or raises overflow (6) or type mismatch (13); exact kinds also read their own text form back as
// the same value. Anything else aborts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/variant.h"

namespace {

constexpr tallo::VarType kTargets[] = {
    tallo::VarType::I2,       tallo::VarType::I4,      tallo::VarType::I8,   tallo::VarType::UI1,
    tallo::VarType::R4,       tallo::VarType::R8,      tallo::VarType::Bool, tallo::VarType::Currency,
    tallo::VarType::Decimal,
};

void CheckRoundTrip(const tallo::Variant& v) {
  const tallo::VarType t = v.type();
  if (t == tallo::VarType::R4 || t == tallo::VarType::R8) return;  // 7 and 15 digits do not round-trip
  const tallo::Variant back = tallo::ChangeType(tallo::Variant(tallo::ToText(v)), t);
  if (!(back == v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tallo::Variant text(std::string(reinterpret_cast<const char*>(data), size));
  for (tallo::VarType t : kTargets) {
    try {
      const tallo::Variant v = tallo::ChangeType(text, t);
      if (v.type() != t) std::abort();
      CheckRoundTrip(v);
    } catch (const tallo::Error& e) {
      if (e.number() != tallo::errors::kOverflow && e.number() != tallo::errors::kTypeMismatch) std::abort();
    }
  }
  return 0;
}
