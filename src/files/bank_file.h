// What a bank file says, as the file readers hand it over and the importer takes it in: statements
// (camt.052, camt.053, MT940) with their entries and balances, notifications (camt.054) as statements
// without balances, and payment status reports (pain.002). Plain values; amounts exact, never floating
// point. The file formats and their names are here too.
//
// Thread-safety: plain value types and pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"
#include "platform/date.h"

namespace tallo::files {

enum class FileFormat { kAuto, kCamt053, kCamt052, kCamt054, kMt940, kPain002 };

// "auto", "camt053", "camt052", "camt054", "mt940", "pain002".
std::string_view FormatName(FileFormat format);
// The format named `name` (any letter case, "camt.053" as well as "camt053"); nullopt for another name.
std::optional<FileFormat> FormatFromName(std::string_view name);

// One booked line of a statement or one notified transaction.
struct StatementEntry {
  std::string trans_time;  // booking date or date-time: "YYYY-MM-DD" or "YYYY-MM-DD hh:mm:ss"
  Date day;                // the booking day
  bool credit = false;
  Currency amount;         // never negative
  std::string currency;
  std::string reference;   // the entry's reference (camt NtryRef), for notices' serial numbers
  std::string opp_account, opp_name, opp_bank;
  std::string bank_reference;  // the bank's reference of the transaction
  std::string trace_no;        // the end-to-end id, or the customer's reference
  std::string explanation;
  std::string trans_type;
  int part = 0;  // 0: the whole entry; k: the k-th transaction of a batch booked as one entry
  int line = 0;  // where the entry is in the file
};

// The closing balances the statement gives for one day.
struct DayBalance {
  Date day;
  std::optional<Currency> booked;
  std::optional<Currency> available;
};

struct BankStatement {
  FileFormat format = FileFormat::kAuto;
  std::string id;
  std::string account;       // as the file gives it
  std::string account_name;  // as the file gives it; may be empty
  std::string account_bank;  // the servicing bank's BIC or name; may be empty
  std::string currency;
  std::optional<Date> from, to;     // the period the statement states
  std::optional<Currency> opening;  // booked opening balance, signed
  std::optional<Currency> closing;  // booked closing balance, signed
  std::vector<DayBalance> balances;  // days with a closing balance, in the order given
  std::vector<StatementEntry> entries;  // booked entries only
  int not_booked = 0;                   // entries left out: pending, information
  std::vector<std::string> warnings;
  int line = 0;  // where the statement starts in the file
};

// One transaction a status report names.
struct PaymentStatus {
  std::string end_to_end_id;
  std::string status;  // the ISO status code, e.g. "ACSC", "RJCT"
  std::string reason_code;
  std::string reason_text;
  int line = 0;
};

struct StatusReport {
  std::string message_id;
  std::string original_message_id;
  std::string group_status;
  std::vector<PaymentStatus> transactions;
  int line = 0;
};

}  // namespace tallo::files
