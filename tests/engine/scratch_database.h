// ScratchDatabase: a fresh database file for one test, in its own directory under the system's temporary
// folder, served by an engine of its own registered under a provider name no other test uses. When the
// test ends the engine is unregistered (closing its pooled connections) and the directory removed, so
// no pooled connection ever points at a removed file.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sqlite/sqlite_engine.h"
#include "platform/engine_session.h"

namespace tallo::testing_support {

class ScratchDatabase {
 public:
  explicit ScratchDatabase(std::string_view tag, engine::SqliteEngineOptions options = {}) {
    static std::atomic<int> counter{0};
    const std::string unique = std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    dir_ = std::filesystem::temp_directory_path() / ("tallo_" + unique);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "bank.db").string();
    provider_ = "SQLiteScratch_" + unique;
    engine_ = std::make_shared<engine::SqliteEngine>(options);
    RegisterEngine(provider_, engine_);
  }
  ~ScratchDatabase() {
    RegisterEngine(provider_, nullptr);
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& path() const { return path_; }
  engine::SqliteEngine& engine() const { return *engine_; }
  std::string ConnectString(std::string_view extra = {}) const {
    std::string text = "Provider=" + provider_ + ";Data Source=" + path_;
    if (!extra.empty()) text += ";" + std::string(extra);
    return text;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
  std::string provider_;
  std::shared_ptr<engine::SqliteEngine> engine_;
};

}  // namespace tallo::testing_support
