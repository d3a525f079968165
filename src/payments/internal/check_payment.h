// The rules of checking and unchecking one payment order, shared by Update.Check and Update.BatchCheck,
// and the reading of the check switches of the system profile (category "SC") that CancelPayment also
// obeys. A refusal is error 5 with the message of the rule in the caller's language.
//
// Works on the connection and data source of the calling method's scope; no state of its own. One call
// on one thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/method_scope.h"

namespace tallo {
class CDataSource;
}

namespace tallo::payments::internal {

// True when the switch `key` of category "SC" is 0 ("0" and 0 alike); `default_value` stands for a
// switch the profile does not hold. A value that is not a number raises the conversion's error 13.
bool SwitchIsOff(const CDataSource& data_source, std::string_view key, int32_t default_value);

// Checks (`check_status` 1) or unchecks (0) order `inter_id` as user `checker_id`; any other status
// tests only that checking is switched on and that the order exists. Every status that gets past the
// rules writes one operation-log entry. Returns true or raises the refusal.
bool CheckPayment(MethodScope& call, int32_t checker_id, int32_t inter_id, int32_t check_status);

}  // namespace tallo::payments::internal
