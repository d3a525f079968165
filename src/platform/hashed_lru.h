// HashedLru: a bounded set of values found by a hash the caller computes and a predicate that tells the
// wanted value among those sharing it, so that a key can be probed in place (a text and some codes)
// without building it; the least recently used value goes first when the set is full. HashCombine mixes
// one more number into such a hash.
//
// Ownership: owns its values. Thread-safety: none; the owner serializes access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

namespace tallo {

inline uint64_t HashCombine(uint64_t seed, uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
class HashedLru {
 public:
  explicit HashedLru(size_t capacity) : capacity_(capacity) {}

  // The value under `hash` that `matches` accepts, made the most recently used; null when there is none.
  template <class Matches>
  T* Find(uint64_t hash, Matches&& matches) {
    auto [begin, end] = index_.equal_range(hash);
    for (auto it = begin; it != end; ++it) {
      if (matches(it->second->value)) {
        lru_.splice(lru_.begin(), lru_, it->second);
        return &it->second->value;
      }
    }
    return nullptr;
  }

  // Stores `value` under `hash` as the most recently used, in place of the one `matches` accepts, and
  // drops the least recently used beyond the capacity.
  template <class Matches>
  T& Put(uint64_t hash, Matches&& matches, T value) {
    auto [begin, end] = index_.equal_range(hash);
    for (auto it = begin; it != end; ++it) {
      if (matches(it->second->value)) {
        lru_.erase(it->second);
        index_.erase(it);
        break;
      }
    }
    lru_.push_front(Node{hash, std::move(value)});
    index_.emplace(hash, lru_.begin());
    while (lru_.size() > capacity_) DropLeastRecent();
    return lru_.front().value;
  }

  size_t size() const { return lru_.size(); }
  void clear() {
    index_.clear();
    lru_.clear();
  }

 private:
  struct Node {
    uint64_t hash;
    T value;
  };
  using Position = typename std::list<Node>::iterator;

  void DropLeastRecent() {
    const Position last = std::prev(lru_.end());
    auto [begin, end] = index_.equal_range(last->hash);
    for (auto it = begin; it != end; ++it) {
      if (it->second == last) {
        index_.erase(it);
        break;
      }
    }
    lru_.pop_back();
  }

  size_t capacity_;
  std::list<Node> lru_;  // most recently used first
  std::unordered_multimap<uint64_t, Position> index_;
};

}  // namespace tallo
