// Creating and upgrading a database for the component: the tables, the seed rows and, on request, the
// demo data, run from the scripts compiled into the tool; and the fingerprint key file that lives beside
// the database unless a key file is configured. Used by `tallo-bank init` and by the other commands to
// find the key.
//
// Thread-safety: the functions touch the database and the file system; call them from one thread.
#pragma once

#include <string>

namespace tallo::host {

// The connect string of the embedded engine for a database file.
std::string SqliteConnectString(const std::string& db_path);

// Refuses (error 5, naming the path) a database path where there is no file: opening it would create
// an empty database and carry on against it. Only `init` creates databases. The engine's in-memory
// name ":memory:" names no file and passes.
void RequireExistingDatabase(const std::string& db_path);

// The key file kept beside a database: PATH.key.
std::string KeyFileBeside(const std::string& db_path);

// Makes the fingerprint key usable for the database: the configured key file when there is one
// (setting or environment), else the file beside the database when it exists. Returns the path in force,
// or the empty text when there is none.
std::string UseFingerprintKeyFor(const std::string& db_path);

struct SetupReport {
  std::string key_file;   // the key file in force
  bool key_created = false;
};

// Runs the schema and seed scripts, the network host's own table and, when `demo`, the demo script on
// the database, creating the file when it does not exist; every script can run again on a database that
// has its objects. Creates the key file beside the database when no key file is configured and none is
// there yet. Errors of the engine pass out as they are, with the script and line prefixed to the
// description.
SetupReport InitializeDatabase(const std::string& db_path, bool demo);

}  // namespace tallo::host
