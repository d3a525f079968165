#include "platform/dictionary.h"

#include "platform/ascii_case.h"
#include "platform/error.h"

namespace tallo {

size_t Dictionary::FoldedHash::operator()(std::string_view key) const noexcept { return HashIgnoringCase(key); }

bool Dictionary::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return EqualsIgnoreCase(a, b);
}

const std::pair<std::string, Variant>& Dictionary::Entry(int32_t index, const char* source) const {
  if (index < 1 || index > Count()) RaiseRuntimeError(errors::kInvalidProcedureCall, source);
  return entries_[static_cast<size_t>(index - 1)];
}

const std::string& Dictionary::Name(int32_t index) const { return Entry(index, "Ferro.Dictionary.Name").first; }

const Variant& Dictionary::ValueAt(int32_t index) const {
  return Entry(index, "Ferro.Dictionary.ValueAt").second;
}

Variant& Dictionary::ValueAt(int32_t index) {
  return const_cast<Variant&>(Entry(index, "Ferro.Dictionary.ValueAt").second);
}

int32_t Dictionary::IndexOf(std::string_view key, int32_t hint) const {
  if (hint >= 1 && hint <= Count()) {
    // Callers pass the spelling they stored, so the exact comparison nearly always settles it.
    const std::string& name = entries_[static_cast<size_t>(hint - 1)].first;
    if (name == key || FoldedEqual()(name, key)) return hint;
  }
  auto it = index_.find(key);
  return it == index_.end() ? 0 : static_cast<int32_t>(it->second + 1);
}

Variant Dictionary::Value(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? Variant() : entries_[it->second].second;
}

template <typename V>
void Dictionary::Store(std::string_view key, V&& value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second = std::forward<V>(value);
    return;
  }
  entries_.emplace_back(std::string(key), std::forward<V>(value));
  index_.emplace(std::string(key), entries_.size() - 1);
}

void Dictionary::Value(std::string_view key, const Variant& value) { Store(key, value); }
void Dictionary::Value(std::string_view key, Variant&& value) { Store(key, std::move(value)); }

bool Dictionary::Lookup(std::string_view key) const { return index_.find(key) != index_.end(); }

bool Dictionary::Lookup(std::string_view key, Variant& value) const {
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  value = entries_[it->second].second;
  return true;
}

Variant Dictionary::GetValue(std::string_view key, Variant default_value) const {
  auto it = index_.find(key);
  return it == index_.end() ? std::move(default_value) : entries_[it->second].second;
}

std::shared_ptr<Dictionary> Dictionary::Clone() const { return std::make_shared<Dictionary>(*this); }

}  // namespace tallo
