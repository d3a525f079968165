// HashedLru: a bounded set of values found by a hash the caller computes and a predicate that tells the
// wanted value among those sharing it, so that a key can be probed in place (a text and some codes)
// without building it; the least recently used value goes first when the set is full. It is bounded in
// entries and, where the caller says what each value costs, in bytes: the least recently used go until
// both bounds hold again, except the value just stored, which stays even when it alone is over the
// bytes (so the set holds at most its byte bound plus one value; callers that would rather not keep such
// a value at all leave it out). HashCombine mixes one more number into
// such a hash.
//
// Ownership: owns its values. Thread-safety: none; the owner serializes access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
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
  explicit HashedLru(size_t capacity, size_t byte_capacity = std::numeric_limits<size_t>::max())
      : capacity_(capacity > 0 ? capacity : 1), byte_capacity_(byte_capacity) {}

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
  // drops the least recently used beyond the bounds; `bytes` is what the value costs.
  template <class Matches>
  T& Put(uint64_t hash, Matches&& matches, T value, size_t bytes = 0) {
    auto [begin, end] = index_.equal_range(hash);
    for (auto it = begin; it != end; ++it) {
      if (matches(it->second->value)) {
        bytes_ -= it->second->bytes;
        lru_.erase(it->second);
        index_.erase(it);
        break;
      }
    }
    lru_.push_front(Node{hash, bytes, std::move(value)});
    index_.emplace(hash, lru_.begin());
    bytes_ += bytes;
    Trim();
    return lru_.front().value;
  }

  // New bounds, applied at once.
  void SetCapacity(size_t capacity, size_t byte_capacity) {
    capacity_ = capacity > 0 ? capacity : 1;
    byte_capacity_ = byte_capacity;
    Trim();
  }

  size_t size() const { return lru_.size(); }
  size_t byte_capacity() const { return byte_capacity_; }
  // The sum of the costs of the values held.
  size_t bytes() const { return bytes_; }
  void clear() {
    index_.clear();
    lru_.clear();
    bytes_ = 0;
  }

 private:
  struct Node {
    uint64_t hash;
    size_t bytes;
    T value;
  };
  using Position = typename std::list<Node>::iterator;

  void Trim() {
    while (lru_.size() > capacity_ || (bytes_ > byte_capacity_ && lru_.size() > 1)) DropLeastRecent();
  }

  void DropLeastRecent() {
    const Position last = std::prev(lru_.end());
    auto [begin, end] = index_.equal_range(last->hash);
    for (auto it = begin; it != end; ++it) {
      if (it->second == last) {
        index_.erase(it);
        break;
      }
    }
    bytes_ -= last->bytes;
    lru_.pop_back();
  }

  size_t capacity_;
  size_t byte_capacity_;
  size_t bytes_ = 0;
  std::list<Node> lru_;  // most recently used first
  std::unordered_multimap<uint64_t, Position> index_;
};

}  // namespace tallo
