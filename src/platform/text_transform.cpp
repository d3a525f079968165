#include "platform/text_transform.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/error.h"
#include "platform/fingerprint_key.h"

namespace tallo {

std::string TextTransform::Apply(std::string_view text) const {
  static constexpr const char* kSource = "Ferro.TextTransform.Apply";
  const std::span<const unsigned char> key = FingerprintKey::Load(kSource);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  static constexpr unsigned char kNoBytes[1] = {0};
  const auto* data = text.empty() ? kNoBytes : reinterpret_cast<const unsigned char*>(text.data());
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, text.size(), mac, &mac_size) == nullptr) {
    throw Error(errors::kInvalidProcedureCall, kSource, "The text could not be transformed");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(2 * mac_size, '\0');
  for (unsigned int i = 0; i < mac_size; ++i) {
    out[2 * i] = kHex[mac[i] >> 4];
    out[2 * i + 1] = kHex[mac[i] & 0x0F];
  }
  return out;
}

}  // namespace tallo
