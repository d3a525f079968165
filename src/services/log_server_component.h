// LogServerComponent: "PlovaBase.LogServer", the operation-log component behind the LogServer
// interface. WriteLog adds one row to t_Log (the time of writing, the descriptor's UserID, and the
// arguments, each cut to its column's size) through a connection opened from the descriptor's
// ConnectString, so inside a call the row belongs to the call's transaction and goes away if the call
// rolls back.
//
// Thread-safety: an instance keeps no state; one call at a time uses it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/components/log_server.h"

namespace tallo::services {

class LogServerComponent final : public LogServer {
 public:
  // True once the row is written. The descriptor's errors (5 for a missing UserID or ConnectString, 13
  // and 6 for a UserID that is not a 32-bit number) and database errors pass through.
  bool WriteLog(std::string_view descriptor, std::string_view function_id, int32_t log_type,
                std::string_view description, std::string_view machine, std::string_view ip) override;
};

}  // namespace tallo::services
