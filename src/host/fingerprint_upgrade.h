// The payment fingerprints of a database that `tallo-bank init` upgrades: how many orders carry one,
// and the re-fingerprinting under the current (framed) rule of the orders whose stored fingerprint the
// earlier unframed rule still confirms, so that untouched orders keep verifying after the upgrade while
// orders changed under their fingerprint keep reporting as tampered. The caller owns the session and its
// transaction; both functions work inside it.
//
// Thread-safety: uses the session it is given; one thread at a time.
#pragma once

#include <cstdint>

#include "platform/engine_session.h"

namespace tallo::host {

// The orders of t_BK_Payment whose FHashCode is not Null.
int64_t CountFingerprintedOrders(EngineSession& session);

// Gives every order whose FHashCode is the unframed rule's fingerprint of its stored values the current
// rule's fingerprint instead; every other order keeps its FHashCode. Returns how many changed. Running it
// again changes nothing. Raises the key's errors when an order carries a fingerprint and no usable key is
// configured.
int64_t RefingerprintUnframedOrders(EngineSession& session);

}  // namespace tallo::host
