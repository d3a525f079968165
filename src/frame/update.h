// Update: the write side of the component, created by ProgID "Tallo_Bank.Update". It requires a
// transaction: a call joins its caller's transaction or runs in one of its own, which commits only when
// the call's last vote is complete, so a failed call leaves nothing behind. Every method takes the
// connection descriptor first and runs in the frame of ServiceObject.
//
// Thread-safety: one caller at a time on one thread (apartment model).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "frame/service_object.h"
#include "platform/dictionary.h"

namespace tallo {

class Update final : public ServiceObject {
 public:
  static constexpr std::string_view kProgID = "Tallo_Bank.Update";
  static constexpr TransactionAttribute kTransactionAttribute = TransactionAttribute::Required;

  Update() : ServiceObject(kTransactionAttribute) {}

  // Bank statement intake: statement lines, balances and arrival notices as the bank front end reports
  // them. Each call stores all or nothing; none checks rights or returns a value.
  //
  // The statement lines of `Detail`'s "Recordset" for account "AcntNumber", replacing the account's
  // stored lines of the days "StartDate" to "EndDate"; an empty or missing record set stores nothing.
  void SaveBankDetail(std::string_view sDsn, const std::shared_ptr<Dictionary>& Detail);
  // The balances of `dicData`'s "Recordset", one per account, each replacing that account's balance of
  // the day "Date".
  void SaveBankBalance(std::string_view sDsn, const std::shared_ptr<Dictionary>& dicData);
  // One notice, replacing an earlier copy of it (same bank type and type, and the same trace number or
  // serial number); refused for an unknown or read-only account.
  void SaveBankNotice(std::string_view sDsn, const std::shared_ptr<Dictionary>& dicData);
  // Receipt and payment notices of bank type `lngBankType` for the stored statement lines not yet
  // covered by a notice; `dctFilter` may narrow the lines ("FDateInterval", "FilterSQL") and is not
  // changed.
  void CreateRecNoticeByBankDetail(std::string_view sDsn, int32_t lngBankType,
                                   const std::shared_ptr<Dictionary>& dctFilter = nullptr);
  // Sets the processing flag of the notice whose id is `lngInterID`.
  void UpdateBankNoticeFlag(std::string_view sDsn, std::string_view lngInterID, int32_t Flag);
};

}  // namespace tallo
