#include "services/platform_components.h"

#include <memory>
#include <mutex>

#include "platform/progid_registry.h"
#include "platform/shared_property_store.h"
#include "services/log_server_component.h"
#include "services/resource_loader_component.h"
#include "services/security_info_component.h"

namespace tallo::services {

void RegisterPlatformComponents() {
  // Once per process: registering again would replace a component that a test or host put in place of
  // one of these.
  static std::once_flag once;
  std::call_once(once, [] {
    ProgIDRegistry& registry = ProgIDRegistry::Global();
    registry.Register(kSecurityInfoProgID, [] { return std::make_shared<SecurityInfoComponent>(); });
    registry.Register(kLogServerProgID, [] { return std::make_shared<LogServerComponent>(); });
    registry.Register(kResourceLoaderProgID, [] { return std::make_shared<ResourceLoaderComponent>(); });
    registry.Register(kSharedPropertyGroupManagerProgID, [] { return std::make_shared<SharedPropertyGroupManager>(); });
  });
}

}  // namespace tallo::services
