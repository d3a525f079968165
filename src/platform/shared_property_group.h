// SharedPropertyGroup: a named group of the process-wide shared property store, holding properties by
// position (a 32-bit number) and by name. Each property read or write is locked on its own (isolation
// mode 0, lock per access).
//
// Loading: a group that is filled from elsewhere (a table) is filled through LoadOnce, the group's
// load-once latch. The first caller runs the loader; callers arriving while it runs wait until it has
// finished; after a successful load every caller returns at once. If the loader raises, the group counts
// as not loaded: the error reaches the caller that ran the loader, and the next caller (a waiting one or
// a later one) runs the loader again. Properties the failed load created stay and are overwritten by the
// next load. Readers that go through LoadOnce therefore never see a missing or partial entry merely
// because another thread is still loading.
//
// Ownership: the store keeps a group by name; callers hold shared references. Properties belong to their
// group.
//
// Thread-safety: all members may be called from any thread. A loader must not call LoadOnce on its own
// group.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/shared_property.h"

namespace tallo {

namespace errors {
// "The property does not exist": no property at the position or under the name asked for.
inline constexpr int32_t kPropertyNotFound = static_cast<int32_t>(0x80040305u);
}  // namespace errors

class SharedPropertyGroup {
 public:
  SharedPropertyGroup(std::string name, int32_t isolation_mode, int32_t release_mode);
  SharedPropertyGroup(const SharedPropertyGroup&) = delete;
  SharedPropertyGroup& operator=(const SharedPropertyGroup&) = delete;

  const std::string& Name() const { return name_; }
  int32_t IsolationMode() const { return isolation_mode_; }
  int32_t ReleaseMode() const { return release_mode_; }

  // The property at `index`, created (with an empty value) when there is none; `existed` (when given)
  // tells whether it was there already.
  std::shared_ptr<SharedProperty> CreatePropertyByPosition(int32_t index, bool* existed = nullptr);
  // The property at `index`; errors::kPropertyNotFound when there is none.
  std::shared_ptr<SharedProperty> PropertyByPosition(int32_t index) const;
  // The same by name, names compared without regard to letter case.
  std::shared_ptr<SharedProperty> CreateProperty(std::string_view name, bool* existed = nullptr);
  std::shared_ptr<SharedProperty> Property(std::string_view name) const;

  // Runs `loader` on this group unless a load has already succeeded (see above). Returns true when this
  // call ran the loader. The loader's error passes through unchanged.
  bool LoadOnce(const std::function<void(SharedPropertyGroup&)>& loader);
  bool IsLoaded() const;

 private:
  const std::string name_;
  const int32_t isolation_mode_;
  const int32_t release_mode_;

  mutable std::mutex properties_mutex_;
  std::map<int32_t, std::shared_ptr<SharedProperty>> by_position_;
  std::map<std::string, std::shared_ptr<SharedProperty>> by_name_;  // key folded to lower case

  mutable std::mutex load_mutex_;
  std::condition_variable load_done_;
  bool loading_ = false;
  bool loaded_ = false;
};

}  // namespace tallo
