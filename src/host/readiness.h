// Readiness: whether a write of the component can succeed now, as opposed to whether the process answers
// at all. It is false, with every reason found, when the database file is missing, damaged (by the quick
// check the host ran at start) or not writable, its directory not writable (the write-ahead log and its
// index live beside it), the component's tables are missing, the fingerprint key file is missing,
// unreadable or unfit, or the file system has less free space than a write needs. The network host serves
// it as its readiness answer; the checks are cheap enough to run on every probe (no scan of the data).
//
// Stateless: each call looks at the file system and opens one connection through the registered engine.
// Thread-safety: callable from any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sqlite/sqlite_quick_check.h"

namespace tallo::host {

struct ReadinessInputs {
  std::string db_path;
  // The fingerprint key file in force; the empty text when none is configured (which is a reason).
  std::string key_file;
  // What the host's quick check found at start; not looked at when absent.
  std::optional<engine::QuickCheckResult> startup_check;
  // Below this many free bytes for an unprivileged writer the disk counts as full.
  uint64_t min_free_bytes = uint64_t{64} << 20;
};

struct Readiness {
  bool ready = false;
  std::vector<std::string> reasons;  // empty when ready; never holds a secret
  // The reasons joined by "; ", for a one-line answer.
  std::string Summary() const;
};

Readiness CheckReadiness(const ReadinessInputs& inputs);

// What makes the fingerprint key file `key_file` unfit for a write (the empty text: none configured);
// nothing when it is fit. Part of CheckReadiness, and all of it that holds for a database it cannot look at.
std::vector<std::string> FingerprintKeyReasons(const std::string& key_file);

}  // namespace tallo::host
