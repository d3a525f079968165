// SecurityInfoComponent: "PlovaBase.SecurityInfo", the security component behind the SecurityInfo
// interface. The caller is the descriptor's UserID, once t_User holds that user; a right (object id, sub
// id, access type) is granted only when t_AccessRight holds a row for exactly that user and right, and
// refused otherwise: rights are looked up every time, never assumed or cached. Statements run with
// parameters on a connection opened from the descriptor's ConnectString, so inside a call they enlist in
// the call's transaction.
//
// Thread-safety: an instance keeps no state; one call at a time uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/components/security_info.h"

namespace tallo::services {

class SecurityInfoComponent final : public SecurityInfo {
 public:
  // Error 70 (source "PlovaBase.SecurityInfo.GetCurrentUserID") when t_User has no row for the user;
  // the descriptor's own errors (5 for a missing UserID or ConnectString, 13 and 6 for a UserID that is
  // not a 32-bit number) and database errors pass through.
  int32_t GetCurrentUserID(std::string_view descriptor) override;

  // A refusal raises error 70 with `source` (or "PlovaBase.SecurityInfo.AccessCheck" when none is given)
  // and a description naming the user, the object, the sub id and the access type; with `flag` false it
  // returns false instead.
  bool AccessCheck(std::string_view descriptor, int32_t object_id, int32_t sub_id, int32_t access_type, bool flag,
                   std::optional<std::string> source = std::nullopt) override;
};

}  // namespace tallo::services
