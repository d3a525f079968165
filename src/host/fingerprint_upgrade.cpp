#include "host/fingerprint_upgrade.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/payment_fingerprint.h"
#include "model/unframed_fingerprint.h"
#include "platform/error.h"
#include "platform/field.h"
#include "platform/recordset.h"
#include "platform/variant.h"

namespace tallo::host {

namespace {

// Orders are read in slices by id, so that a large table never sits in memory whole.
constexpr int kSliceRows = 1000;

ResultSet Query(EngineSession& session, const std::string& sql) {
  std::vector<StatementOutcome> outcomes = session.Execute(sql, {});
  if (outcomes.empty() || !outcomes.front().result) {
    throw Error(errors::kInvalidProcedureCall, "tallo-bank", "The statement returned no rows: " + sql);
  }
  return std::move(*outcomes.front().result);
}

}  // namespace

int64_t CountFingerprintedOrders(EngineSession& session) {
  const ResultSet count = Query(session, "Select Count(*) From t_BK_Payment Where FHashCode Is Not Null");
  return count.rows.empty() ? 0 : ToI8(count.rows.front().front());
}

int64_t RefingerprintUnframedOrders(EngineSession& session) {
  int64_t changed = 0;
  std::optional<int64_t> after_id;
  for (;;) {
    std::string sql = "Select Top " + std::to_string(kSliceRows) + " " + model::FingerprintColumnList() +
                      ",FHashCode From t_BK_Payment Where FHashCode Is Not Null";
    if (after_id) sql += " And FInterID>" + std::to_string(*after_id);
    sql += " Order By FInterID";
    const std::shared_ptr<Recordset> rows = Recordset::FromResultSet(Query(session, sql));
    if (rows->Eof()) break;
    for (; !rows->Eof(); rows->MoveNext()) {
      const int64_t id = ToI8(rows->Fields("FInterID").Value());
      after_id = id;
      const std::string stored = ToText(rows->Fields("FHashCode").Value());
      // An order already under the current rule is left as it is, so a second run changes nothing.
      const std::string framed = model::HashCodeFromRecord(*rows);
      if (stored == framed || stored != model::UnframedHashCodeForUpgrade(*rows)) continue;
      session.Execute("Update t_BK_Payment Set FHashCode='" + framed + "' Where FInterID=" + std::to_string(id),
                      {});
      ++changed;
    }
  }
  return changed;
}

}  // namespace tallo::host
