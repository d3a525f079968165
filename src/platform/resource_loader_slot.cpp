#include "platform/resource_loader_slot.h"

#include <utility>

namespace tallo {

namespace {
thread_local std::shared_ptr<ResourceLoader> thread_loader;
}  // namespace

std::shared_ptr<ResourceLoader> ThreadResourceLoader() { return thread_loader; }

void SetThreadResourceLoader(std::shared_ptr<ResourceLoader> loader) { thread_loader = std::move(loader); }

void ClearThreadResourceLoader() { thread_loader.reset(); }

void UnloadThreadResourceLoader() noexcept {
  // Take the loader out first: Unload may end up destroying another parser on this thread, which must
  // find the slot already empty.
  std::shared_ptr<ResourceLoader> loader = std::move(thread_loader);
  thread_loader.reset();
  if (!loader) return;
  try {
    loader->Unload();
  } catch (...) {
    // A loader that cannot unload is dropped all the same; the next lookup creates a fresh one.
  }
}

}  // namespace tallo
