// ResourceLoaderComponent: "OskaRESLOADER.Loader", the resource loader behind the ResourceLoader
// interface. Its texts come from the message catalogue of its language, the file <language>.json (the
// language id in lower case) in the folder ResourceDirectory() names: one UTF-8 JSON object from message
// to translation. Each catalogue file is parsed once per process and then shared read-only by every
// loader; a loader takes a reference to its language's catalogue at its first lookup and drops it on
// Unload or when its language changes. The base name is kept for the callers that set it; catalogues
// are chosen by language alone.
//
// LoadString raises error 5 (source "OskaRESLOADER.Loader.LoadString") for a key the catalogue does not
// hold and for a language without a readable catalogue; the message lookup of the frame then falls back
// to the untranslated text.
//
// Thread-safety: an instance belongs to one thread (the thread's loader slot); the shared catalogues may
// be read from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/resource_loader_slot.h"
#include "platform/variant.h"

namespace tallo::services {

class ResourceLoaderComponent final : public Object, public ResourceLoader {
 public:
  using Catalogue = std::map<std::string, std::string, std::less<>>;

  std::string ResFileBaseName() const override { return base_name_; }
  void SetResFileBaseName(std::string_view name) override { base_name_ = std::string(name); }
  std::string LanguageID() const override { return language_; }
  void SetLanguageID(std::string_view language) override;
  std::string LoadString(std::string_view key) override;
  void Unload() override { catalogue_.reset(); }

  // True while the loader holds a catalogue (between its first lookup and Unload).
  bool Loaded() const { return catalogue_ != nullptr; }

 private:
  std::string base_name_;
  std::string language_;
  std::shared_ptr<const Catalogue> catalogue_;
};

}  // namespace tallo::services
