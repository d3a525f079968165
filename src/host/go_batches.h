// Transitional: the script splitter moved to platform/go_batches.h.
#pragma once

#include "platform/go_batches.h"

namespace tallo::host {
using tallo::ScriptBatch;
using tallo::SplitGoBatches;
}  // namespace tallo::host
