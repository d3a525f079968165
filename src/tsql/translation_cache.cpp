#include "tsql/translation_cache.h"

#include "tsql/binder/binder.h"
#include "tsql/emitter/sqlite/sqlite_emitter.h"

namespace tallo::tsql {

namespace {

// Passes lookups through to the session's catalog and notes what each name denoted.
class RecordingCatalog : public Catalog {
 public:
  explicit RecordingCatalog(const Catalog& inner) : inner_(inner) {}
  std::shared_ptr<const TableInfo> FindTable(std::string_view name) const override {
    auto t = inner_.FindTable(name);
    const std::string folded = FoldName(name);
    bool seen = false;
    for (const auto& [n, v] : seen_) seen = seen || n == folded;
    if (!seen) seen_.emplace_back(folded, t ? t->version : std::string());
    return t;
  }
  mutable std::vector<std::pair<std::string, std::string>> seen_;

 private:
  const Catalog& inner_;
};

void AppendType(std::string& key, const SqlType& t) {
  key += std::to_string(RuntimeTypeCode(t));
  key.push_back(',');
}

}  // namespace

TranslationCache& TranslationCache::Global() {
  static TranslationCache cache;
  return cache;
}

std::string LiteralSignature(const Batch& batch, uint32_t begin, uint32_t end) {
  std::string sig;
  for (const LiteralExpr* lit : batch.literals) {
    if (lit->pos.offset < begin || lit->pos.offset >= end) continue;
    AppendType(sig, LiteralType(*lit));
  }
  return sig;
}

std::shared_ptr<const Translation> TranslationCache::Translate(const Statement& statement, int ordinal,
                                                               const Batch& batch,
                                                               const std::vector<SqlType>& parameter_types,
                                                               const Catalog& catalog) {
  std::string key = batch.normalized_key;
  key += '\x1f';
  key += std::to_string(ordinal);
  key += '\x1f';
  key += LiteralSignature(batch, statement.pos.offset, statement.end_offset);
  key += '\x1f';
  for (const SqlType& t : parameter_types) AppendType(key, t);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      bool valid = true;
      for (const Dependency& d : it->second.dependencies) {
        auto t = catalog.FindTable(d.name);
        const std::string now = t ? t->version : std::string();
        if (now != d.version) {
          valid = false;
          break;
        }
      }
      if (valid) {
        ++hits_;
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        return it->second.translation;
      }
    }
    ++misses_;
  }
  RecordingCatalog recording(catalog);
  BindContext context{&recording, &batch.literals, &parameter_types};
  BoundStatement bound = BindStatement(statement, context);
  auto translation = std::make_shared<const Translation>(EmitSqlite(bound));
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    lru_.erase(it->second.lru);
    entries_.erase(it);
  }
  Entry entry;
  for (auto& [name, version] : recording.seen_) entry.dependencies.push_back({name, version});
  entry.translation = translation;
  lru_.push_front(key);
  entry.lru = lru_.begin();
  entries_.emplace(std::move(key), std::move(entry));
  while (entries_.size() > capacity_) {
    entries_.erase(lru_.back());
    lru_.pop_back();
  }
  return translation;
}

TranslationCache::Stats TranslationCache::stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Stats{hits_, misses_, entries_.size()};
}

void TranslationCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  lru_.clear();
}

}  // namespace tallo::tsql
