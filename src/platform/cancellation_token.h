// CancellationToken: a flag one thread trips to ask work running on another thread to stop, such as a
// network host whose client hung up while the call's statement still runs. The work polls it; tripping
// it never interrupts anything by itself, and it cannot be reset.
//
// Ownership: shared (by shared_ptr) between whoever may cancel and the work that polls. Thread-safety:
// every member is safe from any thread.
#pragma once

#include <atomic>

namespace tallo {

class CancellationToken {
 public:
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace tallo
