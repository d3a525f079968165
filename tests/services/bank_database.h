// BankDatabase: a scratch database file (see engine/scratch_database.h) with the component's tables,
// seed rows and demo data, built by running the schema scripts batch by batch (split at lines holding
// only GO) through a Connection, as an operator's tool would. Also the descriptor text a call would get
// for it.
//
// While the T-SQL layer does not yet run the scripts' guards (IF OBJECT_ID(...) IS NULL BEGIN ... END,
// IF NOT EXISTS (...) INSERT ...), a batch the engine refuses is run as its guarded statements one by one:
// the database is fresh, so every guard would let its statement through.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scratch_database.h"
#include "platform/connection.h"
#include "platform/error.h"

namespace tallo::testing_support {

inline std::vector<std::string> SplitAtGoLines(const std::string& script) {
  std::vector<std::string> batches(1);
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    std::string trimmed = line;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.erase(0, 1);
    if (trimmed.size() == 2 && std::toupper(static_cast<unsigned char>(trimmed[0])) == 'G' &&
        std::toupper(static_cast<unsigned char>(trimmed[1])) == 'O') {
      batches.emplace_back();
    } else {
      batches.back() += line + "\n";
    }
  }
  std::vector<std::string> kept;
  for (auto& b : batches) {
    if (b.find_first_not_of(" \t\r\n") != std::string::npos) kept.push_back(std::move(b));
  }
  return kept;
}

inline bool StartsWithWord(const std::string& text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

// The statements of a batch with its guards taken away.
inline std::vector<std::string> GuardedStatements(const std::string& batch) {
  std::vector<std::string> statements(1);
  std::istringstream in(batch);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = line;
    t.erase(0, t.find_first_not_of(" \t"));
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    if (t.empty() || t.rfind("--", 0) == 0 || StartsWithWord(t, "BEGIN") || StartsWithWord(t, "END")) continue;
    if (StartsWithWord(t, "IF")) {
      statements.emplace_back();
      size_t open = t.find("EXISTS");
      if (open == std::string::npos) continue;  // IF OBJECT_ID('x') IS NULL: nothing follows on the line
      open = t.find('(', open);
      int depth = 0;
      size_t i = open;
      for (; i < t.size(); ++i) {
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) break;
      }
      statements.back() = i + 1 < t.size() ? t.substr(i + 1) + "\n" : std::string();
      continue;
    }
    if (StartsWithWord(t, "CREATE") || StartsWithWord(t, "INSERT")) statements.emplace_back();
    statements.back() += line + "\n";
  }
  std::vector<std::string> kept;
  for (auto& st : statements) {
    if (st.find_first_not_of(" \t\r\n") != std::string::npos) kept.push_back(std::move(st));
  }
  return kept;
}

class BankDatabase {
 public:
  explicit BankDatabase(std::string_view tag) : scratch_(tag) {
    auto connection = Connection::Create();
    connection->Open(scratch_.ConnectString());
    for (const char* script : {"bank.sql", "seed.sql", "demo.sql"}) {
      std::ifstream in(std::filesystem::path(TALLO_SOURCE_DIR) / "schema" / script, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const std::string& batch : SplitAtGoLines(text.str())) {
        try {
          connection->Execute(batch);
        } catch (const Error&) {
          for (const std::string& statement : GuardedStatements(batch)) connection->Execute(statement);
        }
      }
    }
    connection->Close();
  }

  std::string ConnectString() const { return scratch_.ConnectString(); }
  // The descriptor of a call by `user` on this database.
  std::string Descriptor(int user, std::string_view language = "chs") const {
    return "ConnectString={" + ConnectString() + "};UserID=" + std::to_string(user) +
           ";DBMS Name=SQLite;DBMS Version=3;LANGUAGE=" + std::string(language) +
           ";MachineName=host1;IP=10.0.0.1";
  }
  const ScratchDatabase& scratch() const { return scratch_; }

 private:
  ScratchDatabase scratch_;
};

}  // namespace tallo::testing_support
