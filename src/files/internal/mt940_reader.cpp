#include "files/internal/mt940_reader.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "files/internal/file_text.h"
#include "platform/ascii_case.h"
#include "platform/error.h"

namespace tallo::files::internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The tag of a line that starts a field (":61:" gives "61", ":28C:" gives "28C"); empty otherwise.
std::string TagOf(std::string_view line) {
  if (line.size() < 4 || line[0] != ':' || !IsDigit(line[1]) || !IsDigit(line[2])) return {};
  size_t end = 3;
  if (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
  if (end >= line.size() || line[end] != ':') return {};
  return std::string(line.substr(1, end - 1));
}

class Mt940Reader {
 public:
  Mt940Reader(std::istream& in, const std::string& describe, const StatementSink& sink)
      : in_(in), describe_(describe), sink_(sink) {}

  void Run() {
    std::string raw;
    int number = 0;
    while (std::getline(in_, raw)) {
      ++number;
      std::string_view line(raw);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with("{")) {
        // SWIFT's blocks 1 to 3 before the text block; the statement's fields follow "{4:".
        const size_t text = line.find("{4:");
        if (text == std::string_view::npos) continue;
        line.remove_prefix(text + 3);
        if (line.empty()) continue;
      }
      if (line == "-" || line == "-}" || line.starts_with("-}")) {
        FlushField();
        FinishStatement();
        continue;
      }
      const std::string tag = TagOf(line);
      if (!tag.empty()) {
        FlushField();
        field_tag_ = tag;
        field_line_ = number;
        field_ = std::string(line.substr(tag.size() + 2));
      } else if (!field_tag_.empty()) {
        field_ += '\n';
        field_ += line;
      }
    }
    FlushField();
    FinishStatement();
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw Error(errors::kInvalidProcedureCall, "Tallo_Bank.Files",
                describe_ + ", line " + std::to_string(line) + ": " + what);
  }

  void FlushField() {
    if (field_tag_.empty()) return;
    const std::string tag = std::move(field_tag_);
    field_tag_.clear();
    const std::string value = std::move(field_);
    field_.clear();
    if (tag == "20") {
      FinishStatement();
      open_ = true;
      statement_ = BankStatement{};
      statement_.format = FileFormat::kMt940;
      statement_.id = std::string(Trim(value));
      statement_.line = field_line_;
      last_tag_ = tag;
      return;
    }
    if (!open_) Fail(field_line_, "the field :" + tag + ": comes before the statement's :20:");
    if (tag == "25") {
      statement_.account = std::string(Trim(value));
    } else if (tag == "60F" || tag == "60M") {
      statement_.opening = Balance(value, tag);
    } else if (tag == "62F" || tag == "62M" || tag == "64") {
      const Currency amount = Balance(value, tag);
      DayBalance* slot = nullptr;
      for (DayBalance& b : statement_.balances) {
        if (b.day == balance_day_) slot = &b;
      }
      if (!slot) {
        statement_.balances.push_back(DayBalance{balance_day_, std::nullopt, std::nullopt});
        slot = &statement_.balances.back();
      }
      if (tag == "64") {
        slot->available = amount;
      } else {
        slot->booked = amount;
        statement_.closing = amount;
      }
    } else if (tag == "61") {
      statement_.entries.push_back(Entry(value));
    } else if (tag == "86" && last_tag_ == "61") {
      Information(value, statement_.entries.back());
    }
    last_tag_ = tag;
  }

  void FinishStatement() {
    if (!open_) return;
    open_ = false;
    if (statement_.account.empty()) Fail(statement_.line, "the statement " + statement_.id + " has no :25: account");
    sink_(statement_);
    statement_ = BankStatement{};
    last_tag_.clear();
  }

  // A balance field: D or C, YYMMDD, currency, amount with a decimal comma. Sets the day and currency.
  Currency Balance(const std::string& text, const std::string& tag) {
    const std::string_view v = Trim(text);
    if (v.size() < 11 || (v[0] != 'C' && v[0] != 'D')) Fail(field_line_, "the :" + tag + ": balance has no C or D mark");
    std::optional<Date> day = ParseYymmdd(v.substr(1, 6));
    if (!day) Fail(field_line_, "the :" + tag + ": balance has no date");
    balance_day_ = *day;
    const std::string currency(v.substr(7, 3));
    if (statement_.currency.empty()) statement_.currency = currency;
    std::optional<Currency> amount = ParseAmount(v.substr(10), true);
    if (!amount) Fail(field_line_, "the :" + tag + ": amount '" + std::string(v.substr(10)) + "' is not an amount");
    return v[0] == 'D' ? Currency::FromScaled(-amount->scaled) : *amount;
  }

  // :61: value date, [entry date MMDD], C/D/RC/RD, [funds code], amount, type (4), customer reference
  // [//bank reference] and, on the next line, supplementary details.
  StatementEntry Entry(const std::string& text) {
    const size_t break_at = text.find('\n');
    const std::string_view first = Trim(std::string_view(text).substr(0, break_at));
    const std::string_view more = break_at == std::string::npos ? std::string_view() : Trim(std::string_view(text).substr(break_at + 1));
    StatementEntry entry;
    entry.line = field_line_;
    size_t at = 0;
    std::optional<Date> value_day = ParseYymmdd(first.substr(0, 6));
    if (!value_day) Fail(field_line_, "the :61: line has no value date");
    at = 6;
    Date booking = *value_day;
    if (first.size() >= at + 4 && IsDigit(first[at]) && IsDigit(first[at + 1]) && IsDigit(first[at + 2]) &&
        IsDigit(first[at + 3])) {
      const int month = (first[at] - '0') * 10 + (first[at + 1] - '0');
      const int day = (first[at + 2] - '0') * 10 + (first[at + 3] - '0');
      const DateParts value_parts = value_day->Parts();
      int year = value_parts.year;
      // The entry date carries no year: near a year's end it falls into the next or the last one.
      if (month < value_parts.month - 6) ++year;
      if (month > value_parts.month + 6) --year;
      std::optional<Date> entry_day = Date::TryFromParts({year, month, day});
      if (!entry_day) Fail(field_line_, "the :61: entry date is not a date");
      booking = *entry_day;
      at += 4;
    }
    const std::string_view mark_text = first.substr(at);
    if (mark_text.starts_with("RC") || mark_text.starts_with("RD")) {
      entry.credit = mark_text[1] == 'D';  // the reversal of a debit is money in
      at += 2;
    } else if (mark_text.starts_with("C") || mark_text.starts_with("D")) {
      entry.credit = mark_text[0] == 'C';
      at += 1;
    } else {
      Fail(field_line_, "the :61: line has no C, D, RC or RD mark");
    }
    if (at < first.size() && std::isalpha(static_cast<unsigned char>(first[at]))) ++at;  // funds code
    size_t end = at;
    while (end < first.size() && (IsDigit(first[end]) || first[end] == ',')) ++end;
    std::optional<Currency> amount = ParseAmount(first.substr(at, end - at), true);
    if (!amount) Fail(field_line_, "the :61: amount '" + std::string(first.substr(at, end - at)) + "' is not an amount");
    entry.amount = *amount;
    at = end;
    entry.trans_type = std::string(first.substr(at, 4));
    at = std::min(first.size(), at + 4);
    const std::string_view references = first.substr(at);
    const size_t bank = references.find("//");
    const std::string_view customer = references.substr(0, bank);
    if (!customer.empty() && !EqualsIgnoreCase(customer, "NONREF")) entry.trace_no = std::string(customer);
    if (bank != std::string_view::npos) entry.bank_reference = std::string(Trim(references.substr(bank + 2)));
    entry.explanation = std::string(more);
    entry.day = booking;
    entry.trans_time = TransTimeText(booking);
    entry.currency = statement_.currency;
    return entry;
  }

  // :86: information to the account owner of the :61: line before it.
  void Information(const std::string& text, StatementEntry& entry) const {
    std::string flat;
    for (char c : text) {
      if (c != '\n') flat += c;
    }
    if (flat.size() < 4 || flat.find('?') == std::string::npos || !IsDigit(flat[0])) {
      std::string joined;
      for (char c : text) joined += c == '\n' ? ' ' : c;
      entry.explanation = std::string(Trim(joined));
      return;
    }
    // The structured form: "166?00GUTSCHRIFT?20EREF+...?21SVWZ+...?30BIC?31IBAN?32Name".
    std::string remittance, name;
    for (size_t at = flat.find('?'); at != std::string::npos;) {
      const size_t next = flat.find('?', at + 1);
      if (at + 3 > flat.size() || !IsDigit(flat[at + 1]) || !IsDigit(flat[at + 2])) {
        at = next;
        continue;
      }
      const int code = (flat[at + 1] - '0') * 10 + (flat[at + 2] - '0');
      const std::string value = flat.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
      if ((code >= 20 && code <= 29) || (code >= 60 && code <= 63)) remittance += value;
      else if (code == 30) entry.opp_bank = value;
      else if (code == 31) entry.opp_account = value;
      else if (code == 32 || code == 33) name += value;
      at = next;
    }
    entry.opp_name = std::string(Trim(name));
    // SEPA keywords in the remittance: EREF+ the end-to-end id, SVWZ+ the remittance text.
    const auto keyword = [&](std::string_view key) -> std::string {
      const size_t at = remittance.find(key);
      if (at == std::string::npos) return {};
      size_t end = at + key.size();
      while (end < remittance.size()) {
        if (end + 5 <= remittance.size() && remittance[end + 4] == '+' && std::isupper(static_cast<unsigned char>(remittance[end])) &&
            std::isupper(static_cast<unsigned char>(remittance[end + 1])) && std::isupper(static_cast<unsigned char>(remittance[end + 2])) &&
            std::isupper(static_cast<unsigned char>(remittance[end + 3]))) {
          break;
        }
        ++end;
      }
      return std::string(Trim(std::string_view(remittance).substr(at + key.size(), end - at - key.size())));
    };
    const std::string end_to_end = keyword("EREF+");
    if (!end_to_end.empty() && !EqualsIgnoreCase(end_to_end, "NOTPROVIDED")) entry.trace_no = end_to_end;
    const std::string text_part = keyword("SVWZ+");
    entry.explanation = !text_part.empty() ? text_part : std::string(Trim(remittance));
  }

  std::istream& in_;
  const std::string& describe_;
  const StatementSink& sink_;
  std::string field_tag_, field_, last_tag_;
  int field_line_ = 0;
  bool open_ = false;
  BankStatement statement_;
  Date balance_day_;
};

}  // namespace

void ReadMt940(std::istream& in, const std::string& describe, const StatementSink& sink) {
  Mt940Reader(in, describe, sink).Run();
}

}  // namespace tallo::files::internal
