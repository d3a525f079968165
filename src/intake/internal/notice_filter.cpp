#include "intake/internal/notice_filter.h"

#include "sql/fragment_guard.h"

namespace tallo::intake {

void CheckNoticeFilter(Connection& connection, std::string_view filter, std::string_view source) {
  // The aliases of the derivation statements and the tables they stand for.
  FragmentGuard guard(connection, source);
  guard.AddSource("a", "t_BK_Detail");
  guard.AddSource("b", "t_BK_Acnt");
  guard.AddSource("c", "t_SubMessage");
  guard.CheckCondition("FilterSQL", filter);
}

}  // namespace tallo::intake
