// SharedPropertyGroupManager: the process-wide shared property store, by which calls on any thread share
// values that outlive a call (the data-type cache). Every manager object is a handle to the one store of
// the process, so creating one is cheap and any two see the same groups. The manager can be created
// directly or by ProgID "MTxSpm.SharedPropertyGroupManager.1" once services::RegisterPlatformComponents
// has run.
//
// Modes: isolation mode 0 (each property read or write locked by itself) is the only one offered; release
// mode 0 (the group goes away when the last reference to it is released) and 1 (the group lives until the
// process ends) are both kept. A group that exists keeps the modes it was created with; the modes of a
// later CreatePropertyGroup are then ignored, as its `existed` answer tells.
//
// Thread-safety: all members may be called from any thread; a group is created exactly once however many
// threads ask for it at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/shared_property.h"
#include "platform/shared_property_group.h"
#include "platform/variant.h"

namespace tallo {

namespace shared_property_modes {
inline constexpr int32_t kLockSetGet = 0;  // isolation: each access locked by itself
inline constexpr int32_t kStandard = 0;    // release: with the last reference
inline constexpr int32_t kProcess = 1;     // release: with the process
}  // namespace shared_property_modes

class SharedPropertyGroupManager final : public Object {
 public:
  SharedPropertyGroupManager() = default;

  // The group called `name` (names compared without regard to letter case), created with the given modes
  // when there is none; `existed` (when given) tells whether it was there already. Error 5 for an
  // isolation mode other than 0 or a release mode other than 0 and 1.
  std::shared_ptr<SharedPropertyGroup> CreatePropertyGroup(std::string_view name, int32_t isolation_mode,
                                                           int32_t release_mode, bool* existed = nullptr);
  // The existing group called `name`; errors::kPropertyNotFound when there is none.
  std::shared_ptr<SharedPropertyGroup> Group(std::string_view name) const;
};

}  // namespace tallo
