#include "platform/call_limits.h"

#include <utility>

namespace tallo {

namespace {
thread_local CallLimits t_limits;
}  // namespace

const CallLimits& CurrentCallLimits() { return t_limits; }

ScopedCallLimits::ScopedCallLimits(CallLimits limits) : previous_(std::exchange(t_limits, std::move(limits))) {}

ScopedCallLimits::~ScopedCallLimits() { t_limits = std::move(previous_); }

}  // namespace tallo
