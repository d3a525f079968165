// The check of the further condition ("FilterSQL") that the ERP client may hand to the derivation of
// notices from statement lines. The text is spliced into the derivation's statements after their own
// conditions, so it must be exactly one search condition over the statements' aliases — a
// (t_BK_Detail), b (t_BK_Acnt), c (t_SubMessage) — with the columns those tables have in this
// database, and nothing else: no second statement, no comment that hides the statement's tail, no
// subquery, no other table. It is the check the query methods use (sql/fragment_guard.h), so a filter
// is accepted or refused alike, with the same error, wherever the client passes it.
//
// Stateless; one call on one thread (it reads through the call's connection).
#pragma once

#include <string_view>

#include "platform/connection.h"

namespace tallo::intake {

// Raises the data-access layer's error for a failed command under `source`, with a description naming
// FilterSQL and the reason in SQL Server's words, when `filter` is anything but one such search
// condition. Runs only reads.
void CheckNoticeFilter(Connection& connection, std::string_view filter, std::string_view source);

}  // namespace tallo::intake
