// TranslationCache: the process-wide cache of statement translations. A translation is keyed by the
// batch's normalized text (literals replaced by placeholders), the statement's place in the batch, the
// types of its literals and of the batch's parameters; it is valid while every table it was bound
// against (found or not found, temporary tables included) still has the version it had then, so texts
// that differ only in their literal values share one translation, and a changed or per-connection
// temporary table never sees a translation made for another definition.
//
// Thread-safety: all members may be called from any thread; entries are immutable and shared.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tsql/catalog/catalog.h"
#include "tsql/parser/ast.h"
#include "tsql/translation.h"

namespace tallo::tsql {

class TranslationCache {
 public:
  explicit TranslationCache(size_t capacity = 4096) : capacity_(capacity) {}

  static TranslationCache& Global();

  // The translation of `statement` (the `ordinal`-th statement of `batch` in tree order) against
  // `catalog`: from the cache when a valid entry exists, else bound, emitted and stored.
  std::shared_ptr<const Translation> Translate(const Statement& statement, int ordinal, const Batch& batch,
                                               const std::vector<SqlType>& parameter_types, const Catalog& catalog);

  struct Stats {
    uint64_t hits = 0;
    uint64_t misses = 0;
    size_t entries = 0;
  };
  Stats stats() const;
  void Clear();

 private:
  struct Dependency {
    std::string name;     // folded
    std::string version;  // empty: the name denoted no table
  };
  struct Entry {
    std::vector<Dependency> dependencies;
    std::shared_ptr<const Translation> translation;
    std::list<std::string>::iterator lru;
  };

  size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> lru_;  // most recently used first
  uint64_t hits_ = 0, misses_ = 0;
};

// The part of a cache key that describes the literals of one statement (those whose text lies between
// `begin` and `end`) by their types.
std::string LiteralSignature(const Batch& batch, uint32_t begin, uint32_t end);

}  // namespace tallo::tsql
