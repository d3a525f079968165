// SqliteEngineOptions: the settings of the embedded engine. A connect string may override the busy
// timeout per connection with "Busy Timeout=<seconds>". Plain value type.
#pragma once

#include <chrono>
#include <cstddef>

namespace tallo::engine {

struct SqliteEngineOptions {
  // How long a writer waits for another writer's transaction to end before it fails.
  std::chrono::milliseconds busy_timeout{30000};
  // Idle physical connections kept per database file.
  size_t max_idle_connections = 16;
};

}  // namespace tallo::engine
