#include "platform/shared_property_group.h"

#include <utility>

#include "platform/error.h"
#include "platform/ascii_case.h"

namespace tallo {

namespace {
constexpr const char* kSource = "MTxSpm.SharedPropertyGroup";
constexpr const char* kNotFound = "The property does not exist";

template <class Map, class Key>
std::shared_ptr<SharedProperty> CreateIn(Map& map, Key key, bool* existed) {
  auto [it, inserted] = map.try_emplace(std::move(key));
  if (inserted) it->second = std::make_shared<SharedProperty>();
  if (existed) *existed = !inserted;
  return it->second;
}
}  // namespace

SharedPropertyGroup::SharedPropertyGroup(std::string name, int32_t isolation_mode, int32_t release_mode)
    : name_(std::move(name)), isolation_mode_(isolation_mode), release_mode_(release_mode) {}

std::shared_ptr<SharedProperty> SharedPropertyGroup::CreatePropertyByPosition(int32_t index, bool* existed) {
  std::lock_guard lock(properties_mutex_);
  return CreateIn(by_position_, index, existed);
}

std::shared_ptr<SharedProperty> SharedPropertyGroup::PropertyByPosition(int32_t index) const {
  std::lock_guard lock(properties_mutex_);
  auto it = by_position_.find(index);
  if (it == by_position_.end()) throw Error(errors::kPropertyNotFound, kSource, kNotFound);
  return it->second;
}

std::shared_ptr<SharedProperty> SharedPropertyGroup::CreateProperty(std::string_view name, bool* existed) {
  std::string key = LowerAsciiCopy(name);
  std::lock_guard lock(properties_mutex_);
  return CreateIn(by_name_, std::move(key), existed);
}

std::shared_ptr<SharedProperty> SharedPropertyGroup::Property(std::string_view name) const {
  std::string key = LowerAsciiCopy(name);
  std::lock_guard lock(properties_mutex_);
  auto it = by_name_.find(key);
  if (it == by_name_.end()) throw Error(errors::kPropertyNotFound, kSource, kNotFound);
  return it->second;
}

bool SharedPropertyGroup::LoadOnce(const std::function<void(SharedPropertyGroup&)>& loader) {
  std::unique_lock lock(load_mutex_);
  load_done_.wait(lock, [this] { return !loading_; });
  if (loaded_) return false;
  loading_ = true;
  lock.unlock();
  try {
    loader(*this);
  } catch (...) {
    // Not loaded: wake one waiter, which then runs the loader itself; the rest wait on it in turn.
    lock.lock();
    loading_ = false;
    lock.unlock();
    load_done_.notify_one();
    throw;
  }
  lock.lock();
  loading_ = false;
  loaded_ = true;
  lock.unlock();
  load_done_.notify_all();
  return true;
}

bool SharedPropertyGroup::IsLoaded() const {
  std::lock_guard lock(load_mutex_);
  return loaded_;
}

}  // namespace tallo
