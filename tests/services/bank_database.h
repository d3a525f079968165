// BankDatabase: a scratch database file (see engine/scratch_database.h) with the component's tables,
// seed rows and demo data, built by running the schema scripts batch by batch (split at lines holding
// only GO) through a Connection, as an operator's tool would. Also the descriptor text a call would get
// for it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/scratch_database.h"
#include "platform/connection.h"
#include "platform/go_batches.h"

namespace tallo::testing_support {

class BankDatabase {
 public:
  explicit BankDatabase(std::string_view tag) : scratch_(tag) {
    auto connection = Connection::Create();
    connection->Open(scratch_.ConnectString());
    for (const char* script : {"bank.sql", "seed.sql", "demo.sql"}) {
      const auto path = std::filesystem::path(TALLO_SOURCE_DIR) / "schema" / script;
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + path.string());
      std::stringstream text;
      text << in.rdbuf();
      for (const ScriptBatch& batch : SplitGoBatches(text.str())) connection->Execute(batch.text);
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
