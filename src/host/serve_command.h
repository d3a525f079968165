// The `serve` and `token` commands of tallo-bank. `serve` runs an HttpHost until SIGTERM or SIGINT, then
// lets the calls under way finish and exits; it prints the address it listens on to standard output and
// its log to standard error. `token` makes a new bearer token and prints it once, with the entry for the
// tokens file (or adds that entry to a tokens file itself).
//
// Thread-safety: each command runs once per process, from the main thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/host_settings.h"

namespace tallo::host {

// Serves until a stop signal; returns the exit code. Errors of the start-up pass out.
int RunServeCommand(const HostSettings& settings, std::ostream& out, std::ostream& log);

struct TokenOptions {
  int32_t user_id = 1;
  std::vector<std::string> methods;  // names and ".*" patterns
  std::string add_to;                // a tokens file to add the entry to; empty to print it
};

// Prints the token (and the entry line unless it went into a file). Errors pass out.
int RunTokenCommand(const TokenOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tallo::host
