// The network host's record of answered write requests (table t_BK_RpcIdempotency, made by `init`): for
// a user and an Idempotency-Key, the digest of the request and the response that was sent. The host
// reads and writes it on a connection that is enlisted in the request's own transaction, so a response
// is kept exactly when the writes it reports are committed, and two requests with one key are serialised
// by the transaction's write lock.
//
// Thread-safety: the functions use only the connection they are given, which belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/connection.h"
#include "platform/date.h"

namespace tallo::host::internal {

struct StoredResponse {
  std::string request_digest;  // the SHA-256 hex digest given when it was stored
  std::string response;        // the response body as sent
};

// The response stored for `user` under `key`, if any.
std::optional<StoredResponse> FindStoredResponse(Connection& connection, int32_t user, std::string_view key);

// Stores the response; the database's key error when one is already stored for `user` and `key`.
void StoreResponse(Connection& connection, int32_t user, std::string_view key, std::string_view request_digest,
                   std::string_view response);

// Deletes what was stored before `cutoff`; returns the number of rows deleted.
int64_t ForgetResponsesBefore(Connection& connection, const Date& cutoff);

}  // namespace tallo::host::internal
