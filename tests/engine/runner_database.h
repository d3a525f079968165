// RunnerDatabase: a database file of one test, removed with it, with T-SQL run straight through a batch
// runner on one raw connection (no pool, no engine registration), and rows rendered as text for
// comparison: "(1, 'a', $2.5) (2, NULL, d:0.25)". Owns its connection; one thread.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sqlite/sqlite_batch_runner.h"
#include "platform/error.h"

namespace tallo::testing_support {

inline std::string RenderValue(const Variant& v) {
  // Appended rather than prefixed with operator+, which GCC 12 warns about wrongly at -O2 (-Wrestrict).
  auto tagged = [](const char* tag, const std::string& text) { return std::string(tag).append(text); };
  switch (v.type()) {
    case VarType::Null: return "NULL";
    case VarType::Bool: return v.AsBool() ? "true" : "false";
    case VarType::I4: return std::to_string(v.AsI4());
    case VarType::I2: return tagged("i2:", std::to_string(v.AsI2()));
    case VarType::UI1: return tagged("u1:", std::to_string(v.AsUI1()));
    case VarType::I8: return tagged("i8:", std::to_string(v.AsI8()));
    case VarType::Currency: return tagged("$", v.AsCurrency().ToString());
    case VarType::Decimal: return tagged("d:", v.AsDecimal().ToString());
    case VarType::R8: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "r:%g", v.AsR8());
      return buf;
    }
    case VarType::String: return tagged("'", v.AsString()).append("'");
    default: return "?";
  }
}

class RunnerDatabase {
 public:
  explicit RunnerDatabase(const std::string& tag) {
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::temp_directory_path() /
             ("tallo_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db"))
                .string();
    Remove();
    Open();
  }
  ~RunnerDatabase() {
    Close();
    Remove();
  }
  RunnerDatabase(const RunnerDatabase&) = delete;
  RunnerDatabase& operator=(const RunnerDatabase&) = delete;

  const std::string& path() const { return path_; }
  sqlite3* raw() const { return db_; }

  // A new connection to the same file, as a later run of the program opens it.
  void Reopen() {
    Close();
    Open();
  }

  std::vector<StatementOutcome> Run(const std::string& sql) { return runner_->Execute(sql, {}); }

  // The rows of the first result set of the batch.
  std::string Rows(const std::string& sql) {
    for (auto& o : Run(sql)) {
      if (!o.result) continue;
      std::string out;
      for (const auto& row : o.result->rows) {
        out += out.empty() ? "(" : " (";
        for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + RenderValue(row[i]);
        out += ")";
      }
      return out;
    }
    return "<no result>";
  }

  std::string Error(const std::string& sql) {
    try {
      Run(sql);
    } catch (const tallo::Error& e) {
      return e.description();
    }
    return "<no error>";
  }

  // Plain SQLite on the same connection, for making tables the way other tools or older runs did.
  void RawExec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << sql << "\n  " << (message ? message : "");
    }
    sqlite3_free(message);
  }

 private:
  void Open() {
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    runner_ = std::make_unique<engine::SqliteBatchRunner>(db_);
  }
  void Close() {
    runner_.reset();
    sqlite3_close(db_);
    db_ = nullptr;
  }
  void Remove() {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_ + suffix, ec);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<engine::SqliteBatchRunner> runner_;
};

}  // namespace tallo::testing_support
