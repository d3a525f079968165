// tallo-bank: the command-line tool of the bank-link component.
//   init --db PATH [--demo]   create or upgrade a database, and its fingerprint key file
//   sql --db PATH [FILE]      run T-SQL batches (separated by GO lines) and print one JSON line per result
//   call --db PATH [--user ID] [--lang L] [--dsn TEXT] METHOD [PARAMS]
//                             call one method (PARAMS: JSON object by name or array in order) and print
//                             {"result": ...} or {"error": {...}}
// Exit codes: 0 success, 1 failure, 2 usage error.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/sqlite/sqlite_engine.h"
#include "host/call_command.h"
#include "host/database_setup.h"
#include "host/sql_shell.h"
#include "platform/error.h"

namespace {

int Fail(const tallo::Error& e) {
  std::cerr << "tallo-bank: " << e.description() << " (" << e.number() << ", " << e.source() << ")\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tallo-bank: the bank-link component"};
  app.require_subcommand(1);

  std::string db_path;
  bool demo = false;
  auto* init = app.add_subcommand("init", "Create or upgrade the schema of a database");
  init->add_option("--db", db_path, "database file")->required();
  init->add_flag("--demo", demo, "add demo users, bank types, accounts, frameworks and rights");

  std::string script_file;
  auto* sql = app.add_subcommand("sql", "Run T-SQL batches separated by GO lines");
  sql->add_option("--db", db_path, "database file")->required();
  sql->add_option("file", script_file, "script file (standard input when absent)");

  tallo::host::CallOptions call_options;
  auto* call = app.add_subcommand("call", "Call one method of the component");
  call->add_option("--db", call_options.db_path, "database file");
  call->add_option("--user", call_options.user_id, "user id of the caller")->default_val(1);
  call->add_option("--lang", call_options.language, "language of messages")->default_val("chs");
  call->add_option("--dsn", call_options.dsn, "the whole connection descriptor, in place of the one built from --db");
  call->add_option("method", call_options.method, "Tallo_Bank.<Class>.<Method>")->required();
  call->add_option("params", call_options.parameters, "parameters as JSON: an object by name or an array in order");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    if (*init) {
      auto report = tallo::host::InitializeDatabase(db_path, demo);
      std::cout << "database " << db_path << " is ready; fingerprint key file " << report.key_file
                << (report.key_created ? " (created)" : "") << "\n";
      return 0;
    }
    if (*sql) {
      std::stringstream text;
      if (script_file.empty()) {
        text << std::cin.rdbuf();
      } else {
        std::ifstream in(script_file, std::ios::binary);
        if (!in) {
          std::cerr << "tallo-bank: cannot read " << script_file << "\n";
          return 1;
        }
        text << in.rdbuf();
      }
      tallo::engine::RegisterSqliteEngine();
      auto session = tallo::FindEngine(tallo::engine::kSqliteProvider)
                         ->OpenSession(tallo::ConnectStringProperties::Parse(
                             tallo::host::SqliteConnectString(db_path)));
      tallo::host::RunSqlScript(*session, text.str(), std::cout);
      return 0;
    }
    if (*call) return tallo::host::RunCallCommand(call_options, std::cout, std::cerr);
  } catch (const tallo::Error& e) {
    return Fail(e);
  }
  return 2;
}
