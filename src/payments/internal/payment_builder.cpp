#include "payments/internal/payment_builder.h"

#include <optional>
#include <string_view>

#include "model/table_names.h"

namespace tallo::payments::internal {

namespace {

struct PaymentField {
  std::string_view name;
  int32_t type;
  int32_t size;
  bool required;
  std::optional<Variant> default_value;
};

// Types are data-access type codes: 3 integer, 6 currency, 11 Boolean, 133 date, 200 varchar. The
// branch is 48 wide, unlike its neighbours.
const PaymentField kPaymentFields[] = {
    {"FPayAcntID", 3, 0, true, std::nullopt},
    {"FPayAcntNumber", 200, 50, true, std::nullopt},
    {"FRecAcntNumber", 200, 50, true, std::nullopt},
    {"FRecBank", 200, 50, true, std::nullopt},
    {"FRecBranch", 200, 48, true, std::nullopt},
    {"FRecBranchNumber", 200, 20, false, std::nullopt},
    {"FRecName", 200, 100, true, std::nullopt},
    {"FRecAreaCode", 200, 12, false, std::nullopt},
    {"FRecAreaName", 200, 100, false, std::nullopt},
    {"FPayProvince", 200, 80, false, std::nullopt},
    {"FPayCity", 200, 80, false, std::nullopt},
    {"FRecProvince", 200, 80, false, std::nullopt},
    {"FRecCity", 200, 80, false, std::nullopt},
    {"FAmt", 6, 0, true, std::nullopt},
    {"FCurrency", 200, 3, true, std::nullopt},
    {"FPurpose", 200, 100, false, std::nullopt},
    {"FExplanation", 200, 255, false, std::nullopt},
    {"FUrgent", 11, 0, true, Variant(false)},
    {"FPaymentMode", 200, 12, false, std::nullopt},
    {"FPayStyle", 200, 12, true, Variant("HD")},
    {"FNotifyMode", 200, 12, false, std::nullopt},
    {"FTraceNo", 200, 20, false, std::nullopt},
    {"FPostScript", 200, 100, false, std::nullopt},
    {"FAddinItem", 200, 100, false, std::nullopt},
    {"FBookingTime", 133, 0, false, std::nullopt},
    {"FPreparerID", 3, 0, true, std::nullopt},
    {"FSource", 200, 30, false, std::nullopt},
    {"FSourceID", 3, 0, false, std::nullopt},
    {"FSourceNumber", 200, 30, false, std::nullopt},
    {"FPersonal", 11, 0, true, Variant(false)},
};

}  // namespace

std::unique_ptr<CommandBuilder> PreparePaymentBuilder(const std::shared_ptr<CDataSource>& data_source,
                                                      const std::shared_ptr<Dictionary>& properties,
                                                      const std::shared_ptr<Connection>& connection) {
  auto builder = std::make_unique<CommandBuilder>();
  builder->InitClassDataEnv(data_source);
  builder->Create(model::kPaymentTable, properties, connection);
  if (properties) {
    for (const PaymentField& field : kPaymentFields) {
      builder->DescribField(field.name, field.type, field.size, field.required, std::nullopt, field.default_value);
    }
  }
  return builder;
}

}  // namespace tallo::payments::internal
