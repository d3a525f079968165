// ResourceLoader and the per-thread slot that holds the current one. The message lookup creates a loader
// (by ProgID) the first time it needs one on a thread and keeps it in the slot; destroying a descriptor
// parser unloads it and empties the slot, so each call's messages come from a loader no older than the
// call. The slot holds a shared reference; the loader's implementation lives above this layer.
//
// Thread-safety: the slot is thread_local, so each thread sees and clears only its own loader. A loader
// instance is used by the thread whose slot holds it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tallo {

// The members of the resource-loader component that the message lookup calls.
class ResourceLoader {
 public:
  virtual ~ResourceLoader() = default;

  // Base name of the message catalogue ("vyr").
  virtual std::string ResFileBaseName() const = 0;
  virtual void SetResFileBaseName(std::string_view name) = 0;
  // Language of the texts LoadString returns ("chs", "cht", "en", ...).
  virtual std::string LanguageID() const = 0;
  virtual void SetLanguageID(std::string_view language) = 0;
  // The text stored under `key` in the set language. May raise a tallo::Error; the lookup above falls
  // back to the untranslated text.
  virtual std::string LoadString(std::string_view key) = 0;
  // Releases the catalogue the loader holds.
  virtual void Unload() = 0;
};

// The current thread's loader, or nullptr when the slot is empty.
std::shared_ptr<ResourceLoader> ThreadResourceLoader();
void SetThreadResourceLoader(std::shared_ptr<ResourceLoader> loader);
// Empties the slot without unloading.
void ClearThreadResourceLoader();
// When the slot holds a loader: calls its Unload and empties the slot. The slot is emptied even when
// Unload fails, and nothing is raised, since parsers call this from their destructors.
void UnloadThreadResourceLoader() noexcept;

}  // namespace tallo
