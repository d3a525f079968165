// SecurityInfo: the members of the security component ("PlovaBase.SecurityInfo") that the frame calls:
// who the caller of a descriptor is, and whether that caller holds a right. The component is created by
// ProgID through the call's object context; its implementation lives in the services layer.
//
// Thread-safety: an instance is used by one call on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace tallo {

class SecurityInfo : public Object {
 public:
  // The user id the descriptor names, once the user is known to the database. Raises an error when the
  // descriptor names no user or an unknown one.
  virtual int32_t GetCurrentUserID(std::string_view descriptor) = 0;

  // Grants or refuses the right (`object_id`, `sub_id`, `access_type`) for the descriptor's user: returns
  // true when granted and raises error 70 when refused; the error's source is `source` when one is given.
  // `flag` is the caller's "raise on refusal" argument (the frame always passes true); with false a
  // refusal returns false instead of raising.
  virtual bool AccessCheck(std::string_view descriptor, int32_t object_id, int32_t sub_id, int32_t access_type,
                           bool flag, std::optional<std::string> source = std::nullopt) = 0;
};

}  // namespace tallo
