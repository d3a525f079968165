// LogServer: the member of the operation-log component ("PlovaBase.LogServer") that the frame calls. The
// component is created by ProgID through the call's object context; its implementation lives in the
// services layer. The entry is written in the call's transaction, so it goes away when the call rolls
// back.
//
// Thread-safety: an instance is used by one call on one thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/variant.h"

namespace tallo {

class LogServer : public Object {
 public:
  // Writes one entry for the descriptor's user; true when it was written. May raise the database's error.
  virtual bool WriteLog(std::string_view descriptor, std::string_view function_id, int32_t log_type,
                        std::string_view description, std::string_view machine, std::string_view ip) = 0;
};

}  // namespace tallo
