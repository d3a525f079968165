// BuilderDatabase: a scratch database file with the component's tables and seed rows (schema/bank.sql
// and schema/seed.sql, split at GO lines and run through a Connection), for tests of the command
// builder. Besides the scratch engine's own provider it registers a recording provider over the same
// file: every batch run through a connection opened on RecordingConnectString() is kept, with the
// parameters as the engine received them, so that tests see exactly which statements ran.
//
// Each fixture carries its own "DBMS Version" text, so that the process-wide type cache is loaded from
// its own database. Thread-safety: one test thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scratch_database.h"
#include "platform/go_batches.h"
#include "platform/connection.h"
#include "platform/engine_session.h"
#include "platform/recordset.h"
#include "services/platform_components.h"

namespace tallo::testing_support {

struct RecordedStatement {
  std::string text;
  std::vector<BoundParameter> parameters;
};

using StatementLog = std::vector<RecordedStatement>;

class RecordingSession final : public EngineSession {
 public:
  RecordingSession(std::unique_ptr<EngineSession> inner, std::shared_ptr<StatementLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  std::vector<StatementOutcome> Execute(std::string_view batch, const std::vector<BoundParameter>& parameters) override {
    log_->push_back({std::string(batch), parameters});
    return inner_->Execute(batch, parameters);
  }
  void BeginTransaction() override { inner_->BeginTransaction(); }
  void CommitTransaction() override { inner_->CommitTransaction(); }
  void RollbackTransaction() override { inner_->RollbackTransaction(); }
  bool InTransaction() const override { return inner_->InTransaction(); }
  std::string DbmsName() const override { return inner_->DbmsName(); }
  std::string DbmsVersion() const override { return inner_->DbmsVersion(); }

 private:
  std::unique_ptr<EngineSession> inner_;
  std::shared_ptr<StatementLog> log_;
};

class RecordingEngine final : public Engine {
 public:
  RecordingEngine(std::shared_ptr<Engine> inner, std::shared_ptr<StatementLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  std::unique_ptr<EngineSession> OpenSession(const ConnectStringProperties& properties) override {
    return std::make_unique<RecordingSession>(inner_->OpenSession(properties), log_);
  }

 private:
  std::shared_ptr<Engine> inner_;
  std::shared_ptr<StatementLog> log_;
};

class BuilderDatabase {
 public:
  explicit BuilderDatabase(std::string_view tag) : scratch_(tag), log_(std::make_shared<StatementLog>()) {
    static std::atomic<int> counter{0};
    const int id = counter++;
    dbms_version_ = "builder-test-" + std::to_string(id);
    services::RegisterPlatformComponents();

    auto connection = Connection::Create();
    connection->Open(scratch_.ConnectString());
    for (const char* script : {"bank.sql", "seed.sql"}) {
      std::ifstream in(std::filesystem::path(TALLO_SOURCE_DIR) / "schema" / script, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const ScriptBatch& batch : SplitGoBatches(text.str())) connection->Execute(batch.text);
    }
    connection->Close();

    recording_provider_ = "Recording_" + std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(id);
    RegisterEngine(recording_provider_, std::make_shared<RecordingEngine>(FindEngine(Provider()), log_));
  }
  ~BuilderDatabase() { RegisterEngine(recording_provider_, nullptr); }
  BuilderDatabase(const BuilderDatabase&) = delete;
  BuilderDatabase& operator=(const BuilderDatabase&) = delete;

  std::string ConnectString() const { return scratch_.ConnectString(); }
  std::string RecordingConnectString() const {
    return "Provider=" + recording_provider_ + ";Data Source=" + scratch_.path();
  }
  std::shared_ptr<Connection> RecordingConnection() const {
    auto connection = Connection::Create();
    connection->Open(RecordingConnectString());
    return connection;
  }
  // The statements run through recording connections so far; ClearLog forgets them.
  const StatementLog& Log() const { return *log_; }
  void ClearLog() { log_->clear(); }

  // The descriptor of a call by user 1 in `language`.
  std::string Descriptor(std::string_view language = "chs") const {
    return "ConnectString={" + ConnectString() + "};UserID=1;LANGUAGE=" + std::string(language) +
           ";DBMS Name=SQLite;DBMS Version=" + dbms_version_;
  }

  // Runs a statement on a connection of its own, outside the log.
  void Exec(std::string_view sql) const {
    auto connection = Connection::Create();
    connection->Open(ConnectString());
    connection->Execute(sql);
    connection->Close();
  }
  // The rows a query gives, read on a connection of its own.
  std::vector<std::vector<Variant>> Rows(std::string_view sql) const {
    auto connection = Connection::Create();
    connection->Open(ConnectString());
    std::shared_ptr<Recordset> rows = connection->Execute(sql);
    std::vector<std::vector<Variant>> result;
    if (rows->State() == ado::kStateOpen) result = rows->Contents().rows;
    connection->Close();
    return result;
  }

 private:
  std::string Provider() const {
    const std::string cs = scratch_.ConnectString();
    const size_t start = cs.find('=') + 1;
    return cs.substr(start, cs.find(';') - start);
  }

  ScratchDatabase scratch_;
  std::shared_ptr<StatementLog> log_;
  std::string dbms_version_;
  std::string recording_provider_;
};

}  // namespace tallo::testing_support
