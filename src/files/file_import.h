// FileImport: takes bank files into the component through its methods, never writing a table itself.
// Statements (camt.052, camt.053, MT940) go to Update.SaveBankDetail over the statement's period and
// Update.SaveBankBalance for each day with a closing balance; notifications (camt.054) to
// Update.SaveBankNotice; status reports (pain.002) to Update.UpdatePayState. So every rule of those
// methods (the replacement of a range or a notice, the builder's checks, the states) holds for files.
//
// A file is read twice: first whole, without touching the database, so that a malformed or truncated
// file stores nothing at all; then statement by statement. Each statement, notification or report is
// one caller transaction: its method calls commit together, and a refused one leaves nothing of itself
// while the others are taken. Inside a caller's own transaction (a JSON-RPC transaction) the import
// joins it instead, and a refusal fails the import, so that the caller's transaction rolls back.
//
// Accounts are matched to t_BK_Acnt.FAcntNumber ignoring blanks and letter case, among the accounts
// Info.GetAcntList lists (deleted ones are not); the stored number is what the methods get.
//
// Ownership: the importer keeps the descriptor and the account list of its first file.
// Thread-safety: one importer per thread; the methods it calls run on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/bank_file.h"
#include "platform/recordset.h"

namespace tallo::files {

struct ImportOptions {
  FileFormat format = FileFormat::kAuto;
  bool dry_run = false;  // read and check everything, roll every statement back
  bool strict = false;   // refuse a statement whose balances do not add up
  // Called now and then with the bytes read so far of the file and its size.
  std::function<void(int64_t done, int64_t total)> progress;
  int64_t max_file_bytes = int64_t{2} << 30;
};

// What became of one statement, notification or report (or of a file refused as a whole).
struct ImportOutcome {
  std::string kind;    // "statement", "notification", "status report", or "file"
  std::string format;  // FormatName of the file
  std::string file;
  int line = 0;        // where it starts in the file
  std::string id;
  std::string account;  // as stored (as in the file when it matched none)
  std::optional<Date> from, to;
  int lines = 0, balances = 0, notices = 0, states = 0, not_booked = 0;
  std::vector<std::string> unknown_payments;
  std::vector<std::string> warnings;
  bool taken = false;  // false: refused, and nothing of it stored
  bool dry_run = false;
  std::string error;

  nlohmann::ordered_json ToJson() const;
};

using OutcomeSink = std::function<void(const ImportOutcome&)>;

class FileImport {
 public:
  explicit FileImport(std::string sDsn);
  ~FileImport();
  FileImport(const FileImport&) = delete;
  FileImport& operator=(const FileImport&) = delete;

  // Imports the file at `path`, passing one outcome per statement, notification or report to `sink`.
  // Returns true when every one was taken.
  bool ImportFile(const std::string& path, const ImportOptions& options, const OutcomeSink& sink);
  // The same for a file's bytes; `describe` names it in messages.
  bool ImportBytes(std::string_view bytes, const std::string& describe, const ImportOptions& options,
                   const OutcomeSink& sink);

 private:
  struct Source;
  struct Accounts;
  bool Import(const Source& source, const ImportOptions& options, const OutcomeSink& sink);
  void Read(const Source& source, FileFormat format, const std::function<void(BankStatement&)>& statements,
            const std::function<void(StatusReport&)>& reports, const ImportOptions& options);
  ImportOutcome TakeStatement(BankStatement& statement, const std::string& file, const ImportOptions& options);
  ImportOutcome TakeReport(StatusReport& report, const std::string& file, const ImportOptions& options);
  const Accounts& AccountList();

  std::string dsn_;
  std::unique_ptr<Accounts> accounts_;
};

}  // namespace tallo::files
