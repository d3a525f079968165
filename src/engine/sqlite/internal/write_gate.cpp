#include "engine/sqlite/internal/write_gate.h"

namespace tallo::engine::internal {

bool WriteGate::Acquire(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  const uint64_t ticket = next_ticket_++;
  auto my_turn = [&] { return !held_ && serving_ == ticket; };
  if (!cv_.wait_for(lock, timeout, my_turn)) {
    // The turn may have come just as the wait ran out: then take it rather than skip it.
    if (my_turn()) {
      held_ = true;
      return true;
    }
    abandoned_.insert(ticket);
    return false;
  }
  held_ = true;
  return true;
}

void WriteGate::Release() {
  {
    std::lock_guard lock(mu_);
    held_ = false;
    ++serving_;
    SkipAbandoned();
  }
  cv_.notify_all();
}

void WriteGate::SkipAbandoned() {
  while (!abandoned_.empty() && *abandoned_.begin() == serving_) {
    abandoned_.erase(abandoned_.begin());
    ++serving_;
  }
}

}  // namespace tallo::engine::internal
