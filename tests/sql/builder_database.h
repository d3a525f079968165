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
#include "support/recording_engine.h"

namespace tallo::testing_support {

using RecordedStatement = SentBatch;

class BuilderDatabase {
 public:
  explicit BuilderDatabase(std::string_view tag) : scratch_(tag) {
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
    recorder_ = std::make_shared<RecordingEngine>(FindEngine(Provider()), Provider());
    RegisterEngine(recording_provider_, recorder_);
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
  const std::vector<RecordedStatement>& Log() const { return recorder_->Sent(); }
  void ClearLog() { recorder_->Clear(); }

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
  std::shared_ptr<RecordingEngine> recorder_;
  std::string dbms_version_;
  std::string recording_provider_;
};

}  // namespace tallo::testing_support
