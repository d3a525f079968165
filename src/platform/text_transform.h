// TextTransform: the keyed one-way transformation behind stored fingerprints. Apply is HMAC-SHA-256 of
// the UTF-8 text under the fingerprint key (see FingerprintKey), written as 64 upper-case hexadecimal
// digits. A fingerprint verifies only under the key that made it, so the key must stay the same for the
// life of the data.
//
// Thread-safety: stateless apart from the process-wide key cache; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tallo {

class TextTransform {
 public:
  // Error 5 (source "Ferro.TextTransform.Apply") when no key is configured or the key file cannot be
  // used; 70 when the key file is open to its group or others.
  std::string Apply(std::string_view text) const;
};

}  // namespace tallo
