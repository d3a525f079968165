// RunnerDatabase: a database file of one test, made fresh and removed with it, reached through one
// RunnerConnection. Owns the file and its connection; one thread.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "runner_connection.h"

namespace tallo::testing_support {

class RunnerDatabase : public RunnerConnection {
 public:
  explicit RunnerDatabase(const std::string& tag) : RunnerConnection(FreshPath(tag)) {}
  ~RunnerDatabase() {
    Close();
    Remove(path());
  }

 private:
  // A path of its own for the file, with whatever an earlier run left there removed.
  static std::string FreshPath(const std::string& tag) {
    static std::atomic<int> counter{0};
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tallo_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db"))
                                 .string();
    Remove(path);
    return path;
  }
  static void Remove(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
  }
};

}  // namespace tallo::testing_support
