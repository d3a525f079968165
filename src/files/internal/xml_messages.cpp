#include "files/internal/xml_messages.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/internal/file_text.h"
#include "platform/ascii_case.h"
#include "platform/error.h"

namespace tallo::files::internal {

namespace {

constexpr std::string_view kIsoNamespace = "urn:iso:std:iso:20022:tech:xsd:";

struct MessageKind {
  FileFormat format;
  std::string_view family;   // as the namespace names it
  std::string_view element;  // the message element under Document
  std::string_view part;     // a statement, notification or report element under it
};

constexpr MessageKind kMessages[] = {
    {FileFormat::kCamt053, "camt.053", "BkToCstmrStmt", "Stmt"},
    {FileFormat::kCamt052, "camt.052", "BkToCstmrAcctRpt", "Rpt"},
    {FileFormat::kCamt054, "camt.054", "BkToCstmrDbtCdtNtfctn", "Ntfctn"},
    {FileFormat::kPain002, "pain.002", "CstmrPmtStsRpt", ""},
};

const MessageKind* KindOf(FileFormat format) {
  for (const MessageKind& kind : kMessages) {
    if (kind.format == format) return &kind;
  }
  return nullptr;
}

// The path of the open elements joined by "/", kept as one text so that the path below any of them is
// a view of its tail: the readers match element paths without building a text per element.
class ElementPath {
 public:
  void Push(std::string_view name) {
    const size_t start = text_.empty() ? 0 : text_.size() + 1;
    starts_.push_back(start);
    text_.resize(start + name.size(), '/');
    name.copy(text_.data() + start, name.size());
  }
  void Pop() {
    const size_t start = starts_.back();
    starts_.pop_back();
    text_.resize(start == 0 ? 0 : start - 1);
  }
  // Elements open; the one at depth d is the (d+1)-th.
  size_t Size() const { return starts_.size(); }
  // The path of the elements from depth `from` down to the innermost ("" when there are none).
  std::string_view From(size_t from) const {
    return from < starts_.size() ? std::string_view(text_).substr(starts_[from]) : std::string_view();
  }

 private:
  std::string text_;
  std::vector<size_t> starts_;
};

// Party names sit under Pty from version 8 on ("RltdPties/Dbtr/Pty/Nm"); read both as one. `scratch`
// holds the path when it had to change.
std::string_view WithoutPty(std::string_view path, std::string& scratch) {
  if (path.find("/Pty/") == std::string_view::npos) return path;
  scratch.assign(path);
  for (size_t at; (at = scratch.find("/Pty/")) != std::string::npos;) scratch.erase(at, 4);
  return scratch;
}

struct Party {
  std::string name, account, agent_bic, agent_name;
};

struct TransactionCode {
  std::string domain, family, subfamily, proprietary;
  bool Empty() const { return domain.empty() && family.empty() && subfamily.empty() && proprietary.empty(); }
  std::string Text() const {
    std::string text;
    for (const std::string* part : {&domain, &family, &subfamily}) {
      if (part->empty()) continue;
      if (!text.empty()) text += '-';
      text += *part;
    }
    return text.empty() ? proprietary : text;
  }
  // One element of a bank transaction code, `path` relative to BkTxCd.
  bool Take(std::string_view path, std::string_view value) {
    if (path == "Domn/Cd") domain = value;
    else if (path == "Domn/Fmly/Cd") family = value;
    else if (path == "Domn/Fmly/SubFmlyCd") subfamily = value;
    else if (path == "Prtry/Cd") proprietary = value;
    else return false;
    return true;
  }
};

struct Detail {
  std::string end_to_end, bank_reference, amount, currency, indicator, unstructured, structured, additional;
  Party debtor, creditor;
  TransactionCode code;
  int line = 0;
};

struct Entry {
  std::string reference, amount, currency, indicator, status, booking, value, bank_reference, additional;
  TransactionCode code;
  std::vector<Detail> details;
  int line = 0;
};

struct BalanceText {
  std::string code, amount, indicator, date;
};

// A party of a transaction: "RltdPties/<role>/Nm", "RltdPties/<role>Acct/Id/IBAN" (or ".../Id/Othr/Id"),
// "RltdAgts/<role>Agt/FinInstnId/BIC" (BICFI, Nm), the role Dbtr or Cdtr; false for another path.
bool TakeParty(std::string_view path, std::string_view value, Party& debtor, Party& creditor) {
  const bool agent = path.starts_with("RltdAgts/");
  if (agent) path.remove_prefix(9);
  else if (path.starts_with("RltdPties/")) path.remove_prefix(10);
  else return false;
  Party* party = path.starts_with("Dbtr") ? &debtor : path.starts_with("Cdtr") ? &creditor : nullptr;
  if (!party) return false;
  path.remove_prefix(4);
  if (!agent && path == "/Nm") party->name = value;
  else if (!agent && (path == "Acct/Id/IBAN" || path == "Acct/Id/Othr/Id")) party->account = value;
  else if (agent && (path == "Agt/FinInstnId/BIC" || path == "Agt/FinInstnId/BICFI")) party->agent_bic = value;
  else if (agent && path == "Agt/FinInstnId/Nm") party->agent_name = value;
  else return false;
  return true;
}

class CashMessageReader {
 public:
  CashMessageReader(XmlStream& xml, FileFormat format, const StatementSink& sink)
      : xml_(xml), format_(format), kind_(*KindOf(format)), sink_(sink) {}

  void Run() {
    // The message element is open at depth 1; its parts are at depth 2.
    path_.Push("Document");
    path_.Push(kind_.element);
    for (;;) {
      const XmlStream::Event event = xml_.Next();
      if (event == XmlStream::Event::kEndOfDocument) return;
      if (event == XmlStream::Event::kStart) {
        Start();
      } else {
        End();
        if (path_.Size() == 1) return;  // the message element ended
      }
    }
  }

 private:
  void Start() {
    path_.Push(xml_.Name());
    const int depth = static_cast<int>(path_.Size()) - 1;
    if (xml_.Name() == "Amt") amount_currency_ = xml_.Attribute("Ccy");
    if (statement_depth_ < 0) {
      if (depth == 2 && xml_.Name() == kind_.part) {
        statement_depth_ = depth;
        statement_ = BankStatement{};
        statement_.format = format_;
        statement_.line = xml_.Line();
      }
    } else if (depth == statement_depth_ + 1 && xml_.Name() == "Bal") {
      balance_depth_ = depth;
      balance_ = BalanceText{};
    } else if (depth == statement_depth_ + 1 && xml_.Name() == "Ntry") {
      entry_depth_ = depth;
      entry_ = Entry{};
      entry_.line = xml_.Line();
    } else if (entry_depth_ >= 0 && detail_depth_ < 0 && xml_.Name() == "TxDtls") {
      detail_depth_ = depth;
      entry_.details.emplace_back();
      entry_.details.back().line = xml_.Line();
    }
  }

  void End() {
    const int depth = static_cast<int>(path_.Size()) - 1;
    const std::string_view value = Trim(xml_.Text());
    if (detail_depth_ >= 0) {
      if (depth == detail_depth_) detail_depth_ = -1;
      else if (!value.empty()) TakeDetail(WithoutPty(path_.From(detail_depth_ + 1), scratch_), value);
    } else if (entry_depth_ >= 0) {
      if (depth == entry_depth_) {
        entry_depth_ = -1;
        FinishEntry();
      } else if (!value.empty()) {
        TakeEntry(path_.From(entry_depth_ + 1), value);
      }
    } else if (balance_depth_ >= 0) {
      if (depth == balance_depth_) {
        balance_depth_ = -1;
        FinishBalance();
      } else if (!value.empty()) {
        TakeBalance(path_.From(balance_depth_ + 1), value);
      }
    } else if (statement_depth_ >= 0) {
      if (depth == statement_depth_) {
        statement_depth_ = -1;
        if (statement_.account.empty()) Fail(statement_.line, "the " + std::string(kind_.part) + " names no account");
        sink_(statement_);
        statement_ = BankStatement{};
      } else if (!value.empty()) {
        TakeStatement(path_.From(statement_depth_ + 1), value);
      }
    }
    path_.Pop();
  }

  [[noreturn]] void Fail(int line, const std::string& what) const {
    std::string text = xml_.Describe();
    if (line > 0) text += ", line " + std::to_string(line);
    throw Error(errors::kInvalidProcedureCall, "Tallo_Bank.Files", text + ": " + what);
  }

  void TakeStatement(std::string_view path, std::string_view value) {
    if (path == "Id") statement_.id = value;
    else if (path == "FrToDt/FrDtTm") statement_.from = Day(value);
    else if (path == "FrToDt/ToDtTm") statement_.to = Day(value);
    else if (path == "Acct/Id/IBAN" || path == "Acct/Id/Othr/Id") statement_.account = value;
    else if (path == "Acct/Ccy") statement_.currency = value;
    else if (path == "Acct/Nm") statement_.account_name = value;
    else if (path == "Acct/Ownr/Nm" || path == "Acct/Ownr/Pty/Nm") {
      if (statement_.account_name.empty()) statement_.account_name = value;
    } else if (path == "Acct/Svcr/FinInstnId/BIC" || path == "Acct/Svcr/FinInstnId/BICFI") {
      statement_.account_bank = value;
    } else if (path == "Acct/Svcr/FinInstnId/Nm") {
      if (statement_.account_bank.empty()) statement_.account_bank = value;
    }
  }

  Date Day(std::string_view value) const {
    std::optional<Date> date = ParseIsoDateTime(value);
    if (!date) xml_.Fail("'" + std::string(value) + "' is not a date");
    return date->DatePart();
  }

  void TakeBalance(std::string_view path, std::string_view value) {
    if (path == "Tp/CdOrPrtry/Cd" || path == "Tp/CdOrPrtry/Prtry") balance_.code = value;
    else if (path == "Amt") balance_.amount = value;
    else if (path == "CdtDbtInd") balance_.indicator = value;
    else if (path == "Dt/Dt" || path == "Dt/DtTm") balance_.date = value;
  }

  Currency Signed(const std::string& amount, const std::string& indicator, const char* what) const {
    std::optional<Currency> value = ParseAmount(amount);
    if (!value) xml_.Fail(std::string(what) + " amount '" + amount + "' is not an exact decimal amount");
    if (indicator == "DBIT") return Currency::FromScaled(-value->scaled);
    if (indicator != "CRDT") xml_.Fail(std::string(what) + " has no credit or debit indicator (CRDT, DBIT)");
    return *value;
  }

  void FinishBalance() {
    const std::string& code = balance_.code;
    const bool report = format_ == FileFormat::kCamt052;
    const bool opening = code == "OPBD" || code == "PRCD";
    const bool booked = code == "CLBD" || (report && code == "ITBD");
    const bool available = code == "CLAV" || (report && code == "ITAV");
    if (!opening && !booked && !available) return;  // forward and other balances are not stored
    const Currency amount = Signed(balance_.amount, balance_.indicator, "the balance");
    if (opening) {
      if (code == "OPBD" || !statement_.opening) statement_.opening = amount;
      return;
    }
    if (balance_.date.empty()) xml_.Fail("the " + code + " balance has no date");
    const Date day = Day(balance_.date);
    DayBalance* slot = nullptr;
    for (DayBalance& b : statement_.balances) {
      if (b.day == day) slot = &b;
    }
    if (!slot) {
      statement_.balances.push_back(DayBalance{day, std::nullopt, std::nullopt});
      slot = &statement_.balances.back();
    }
    if (booked) {
      slot->booked = amount;
      if (!closing_day_ || day >= *closing_day_) {
        closing_day_ = day;
        statement_.closing = amount;
      }
    } else {
      slot->available = amount;
    }
  }

  void TakeEntry(std::string_view path, std::string_view value) {
    if (path == "NtryRef") entry_.reference = value;
    else if (path == "Amt") {
      entry_.amount = value;
      entry_.currency = amount_currency_;
    } else if (path == "CdtDbtInd") entry_.indicator = value;
    else if (path == "Sts" || path == "Sts/Cd" || path == "Sts/Prtry") entry_.status = value;
    else if (path == "BookgDt/Dt" || path == "BookgDt/DtTm") entry_.booking = value;
    else if (path == "ValDt/Dt" || path == "ValDt/DtTm") entry_.value = value;
    else if (path == "AcctSvcrRef") entry_.bank_reference = value;
    else if (path == "AddtlNtryInf") entry_.additional = value;
    else if (path.starts_with("BkTxCd/")) entry_.code.Take(path.substr(7), value);
  }

  void TakeDetail(std::string_view path, std::string_view value) {
    Detail& d = entry_.details.back();
    if (path == "Refs/EndToEndId") d.end_to_end = value;
    else if (path == "Refs/AcctSvcrRef") d.bank_reference = value;
    else if (path == "Amt" || (path == "AmtDtls/TxAmt/Amt" && d.amount.empty())) {
      d.amount = value;
      d.currency = amount_currency_;
    } else if (path == "CdtDbtInd") d.indicator = value;
    else if (path == "RmtInf/Ustrd") {
      if (!d.unstructured.empty()) d.unstructured += ' ';
      d.unstructured += value;
    } else if (path == "RmtInf/Strd/CdtrRefInf/Ref") d.structured = value;
    else if (path == "AddtlTxInf") d.additional = value;
    else if (path.starts_with("BkTxCd/")) d.code.Take(path.substr(7), value);
    else TakeParty(path, value, d.debtor, d.creditor);
  }

  void FinishEntry() {
    const std::string status = LowerAsciiCopy(entry_.status);
    if (!status.empty() && status != "book") {
      ++statement_.not_booked;
      return;
    }
    const std::string& when = !entry_.booking.empty() ? entry_.booking : entry_.value;
    if (when.empty()) Fail(entry_.line, "the entry has no booking date");
    std::optional<Date> time = ParseIsoDateTime(when);
    if (!time) Fail(entry_.line, "'" + when + "' is not a date");
    const Currency amount = Signed(entry_.amount, entry_.indicator, "the entry");

    StatementEntry line;
    line.day = time->DatePart();
    line.trans_time = TransTimeText(*time);
    line.credit = entry_.indicator == "CRDT";
    line.amount = Currency::FromScaled(amount.scaled < 0 ? -amount.scaled : amount.scaled);
    line.currency = !entry_.currency.empty() ? std::move(entry_.currency) : statement_.currency;
    line.reference = std::move(entry_.reference);
    line.bank_reference = std::move(entry_.bank_reference);
    line.explanation = std::move(entry_.additional);
    line.trans_type = entry_.code.Text();
    line.line = entry_.line;

    // A batch booked as one entry gives one line per transaction when each says its amount.
    bool split = entry_.details.size() > 1;
    for (const Detail& d : entry_.details) split = split && !d.amount.empty();
    if (!split) {
      if (!entry_.details.empty()) Merge(entry_.details.front(), line, false);
      statement_.entries.push_back(std::move(line));
      return;
    }
    Currency sum{};
    int part_number = 0;
    for (Detail& d : entry_.details) {
      StatementEntry part = line;
      Merge(d, part, true);
      // Each transaction of a batch is a notice of its own, told apart by its number in the entry.
      part.part = ++part_number;
      if (!part.reference.empty()) part.reference += "-" + std::to_string(part.part);
      sum.scaled += part.credit == line.credit ? part.amount.scaled : -part.amount.scaled;
      statement_.entries.push_back(std::move(part));
    }
    if (sum != line.amount) {
      statement_.warnings.push_back("line " + std::to_string(entry_.line) + ": the transactions of the entry add up to " +
                                    sum.ToString() + ", not " + line.amount.ToString());
    }
  }

  // What a transaction detail adds to (or, for its own amount, changes in) the line of its entry.
  // Its texts are moved out: each detail is merged once.
  void Merge(Detail& d, StatementEntry& line, bool own_amount) const {
    if (own_amount) {
      std::optional<Currency> amount = ParseAmount(d.amount);
      if (!amount) Fail(d.line, "the transaction amount '" + d.amount + "' is not an exact decimal amount");
      line.amount = *amount;
      if (!d.currency.empty()) line.currency = d.currency;
      if (!d.indicator.empty()) {
        if (d.indicator != "CRDT" && d.indicator != "DBIT") Fail(d.line, "the transaction's indicator is not CRDT or DBIT");
        line.credit = d.indicator == "CRDT";
      }
      line.line = d.line;
    }
    Party& other = line.credit ? d.debtor : d.creditor;
    line.opp_account = std::move(other.account);
    line.opp_name = std::move(other.name);
    line.opp_bank = !other.agent_bic.empty() ? std::move(other.agent_bic) : std::move(other.agent_name);
    if (!d.bank_reference.empty()) line.bank_reference = std::move(d.bank_reference);
    if (!d.end_to_end.empty() && !EqualsIgnoreCase(d.end_to_end, "NOTPROVIDED")) line.trace_no = std::move(d.end_to_end);
    if (!d.unstructured.empty()) line.explanation = std::move(d.unstructured);
    else if (!d.structured.empty()) line.explanation = std::move(d.structured);
    else if (!d.additional.empty()) line.explanation = std::move(d.additional);
    if (!d.code.Empty()) line.trans_type = d.code.Text();
  }

  XmlStream& xml_;
  FileFormat format_;
  const MessageKind& kind_;
  const StatementSink& sink_;
  ElementPath path_;
  std::string scratch_;
  std::string amount_currency_;
  int statement_depth_ = -1, balance_depth_ = -1, entry_depth_ = -1, detail_depth_ = -1;
  BankStatement statement_;
  BalanceText balance_;
  Entry entry_;
  std::optional<Date> closing_day_;
};

}  // namespace

FileFormat ReadMessageStart(XmlStream& xml, FileFormat expected) {
  if (xml.Next() != XmlStream::Event::kStart || xml.Name() != "Document") {
    xml.Fail("the document is not an ISO 20022 message (its root is not Document)");
  }
  const MessageKind* by_namespace = nullptr;
  const std::string ns = xml.Namespace();
  if (ns.starts_with(kIsoNamespace)) {
    const std::string_view id = std::string_view(ns).substr(kIsoNamespace.size());  // "camt.053.001.08"
    for (const MessageKind& kind : kMessages) {
      if (id.starts_with(kind.family)) by_namespace = &kind;
    }
    if (!by_namespace) xml.Fail("the message " + std::string(id) + " is not one this tool reads");
    if (by_namespace->format != FileFormat::kPain002) {
      int version = 0;
      const std::string_view tail = id.substr(by_namespace->family.size());  // ".001.08"
      if (tail.size() == 7 && tail.starts_with(".001.") && isdigit(static_cast<unsigned char>(tail[5])) &&
          isdigit(static_cast<unsigned char>(tail[6]))) {
        version = (tail[5] - '0') * 10 + (tail[6] - '0');
      }
      if (version < 2 || version > 13) {
        xml.Fail("the message version " + std::string(id) + " is not read (versions 001.02 to 001.13 are)");
      }
    }
  }
  XmlStream::Event event;
  while ((event = xml.Next()) == XmlStream::Event::kEnd) {
  }
  if (event != XmlStream::Event::kStart || xml.Depth() != 1) xml.Fail("the Document holds no message");
  const MessageKind* by_element = nullptr;
  for (const MessageKind& kind : kMessages) {
    if (xml.Name() == kind.element) by_element = &kind;
  }
  if (!by_element) xml.Fail("the message <" + std::string(xml.Name()) + "> is not one this tool reads");
  if (by_namespace && by_namespace != by_element) {
    xml.Fail("the message <" + std::string(xml.Name()) + "> does not belong to its namespace " + ns);
  }
  if (expected != FileFormat::kAuto && expected != by_element->format) {
    xml.Fail("the file is a " + std::string(FormatName(by_element->format)) + " message, not " +
             std::string(FormatName(expected)));
  }
  return by_element->format;
}

void ReadCashMessage(XmlStream& xml, FileFormat format, const StatementSink& sink) {
  CashMessageReader(xml, format, sink).Run();
}

void ReadStatusReport(XmlStream& xml, const ReportSink& sink) {
  StatusReport report;
  report.line = xml.Line();
  ElementPath path;
  path.Push("Document");
  path.Push("CstmrPmtStsRpt");
  int payment_depth = -1, transaction_depth = -1;
  std::string payment_status;
  PaymentStatus transaction;
  for (;;) {
    const XmlStream::Event event = xml.Next();
    if (event == XmlStream::Event::kEndOfDocument) break;
    if (event == XmlStream::Event::kStart) {
      path.Push(xml.Name());
      const int depth = static_cast<int>(path.Size()) - 1;
      if (xml.Name() == "OrgnlPmtInfAndSts" && payment_depth < 0) {
        payment_depth = depth;
        payment_status.clear();
      } else if (xml.Name() == "TxInfAndSts" && transaction_depth < 0) {
        transaction_depth = depth;
        transaction = PaymentStatus{};
        transaction.line = xml.Line();
      }
      continue;
    }
    const int depth = static_cast<int>(path.Size()) - 1;
    const std::string_view value = Trim(xml.Text());
    if (transaction_depth >= 0) {
      if (depth == transaction_depth) {
        transaction_depth = -1;
        if (transaction.status.empty()) transaction.status = !payment_status.empty() ? payment_status : report.group_status;
        report.transactions.push_back(std::move(transaction));
      } else if (!value.empty()) {
        const std::string_view at = path.From(transaction_depth + 1);
        if (at == "OrgnlEndToEndId") transaction.end_to_end_id = value;
        else if (at == "TxSts") transaction.status = value;
        else if (at == "StsRsnInf/Rsn/Cd" || at == "StsRsnInf/Rsn/Prtry") transaction.reason_code = value;
        else if (at == "StsRsnInf/AddtlInf") {
          if (!transaction.reason_text.empty()) transaction.reason_text += ' ';
          transaction.reason_text += value;
        }
      }
    } else if (payment_depth >= 0) {
      if (depth == payment_depth) payment_depth = -1;
      else if (!value.empty() && path.From(payment_depth + 1) == "PmtInfSts") payment_status = value;
    } else if (!value.empty()) {
      const std::string_view at = path.From(2);
      if (at == "GrpHdr/MsgId") report.message_id = value;
      else if (at == "OrgnlGrpInfAndSts/OrgnlMsgId") report.original_message_id = value;
      else if (at == "OrgnlGrpInfAndSts/GrpSts") report.group_status = value;
    }
    path.Pop();
    if (path.Size() == 1) break;
  }
  sink(report);
}

}  // namespace tallo::files::internal
