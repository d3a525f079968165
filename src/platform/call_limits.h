// CallLimits: what bounds every statement that the current thread runs, whichever connection runs it:
// a statement time-out that holds even where a connection asks for none (its command timeout 0), and a
// token that cancels the statements under way. A host installs them around each call it runs, so that
// no caller's statement can hold a worker for ever and a call whose client has gone stops at its next
// statement step.
//
// Ownership: ScopedCallLimits installs a copy for its thread and puts the previous limits back when it
// ends. Thread-safety: the installed limits are per thread; the token inside may be tripped from any
// thread.
#pragma once

#include <chrono>
#include <memory>

#include "platform/cancellation_token.h"

namespace tallo {

struct CallLimits {
  // The longest any one statement may run; zero for no limit beyond the connection's own.
  std::chrono::milliseconds statement_timeout{0};
  // Null when nobody can cancel the call.
  std::shared_ptr<const CancellationToken> cancel;
};

// The limits installed for this thread (all empty outside any scope).
const CallLimits& CurrentCallLimits();

class ScopedCallLimits {
 public:
  explicit ScopedCallLimits(CallLimits limits);
  ~ScopedCallLimits();
  ScopedCallLimits(const ScopedCallLimits&) = delete;
  ScopedCallLimits& operator=(const ScopedCallLimits&) = delete;

 private:
  CallLimits previous_;
};

}  // namespace tallo
