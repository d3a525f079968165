// ProgIDRegistry: the in-process stand-in for creating a component by its ProgID. A ProgID (compared
// without regard to letter case) names a factory that makes a new object on every creation. Registration
// is explicit: whoever provides a component registers it at start-up (services::RegisterPlatformComponents
// for the platform components); nothing registers itself from a static initialiser.
//
// Ownership: the registry owns copies of the factories; each created object belongs to its caller.
//
// Thread-safety: every member may be called from any thread. A factory runs outside the registry's lock,
// so it may itself create objects by ProgID.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/variant.h"

namespace tallo {

namespace errors {
// "ActiveX component can't create object": no component is registered under the ProgID.
inline constexpr int32_t kCannotCreateObject = 429;
// "Object doesn't support this property or method": the created object lacks the interface asked for.
inline constexpr int32_t kObjectDoesNotSupport = 438;
}  // namespace errors

using ObjectFactory = std::function<std::shared_ptr<Object>()>;

class ProgIDRegistry {
 public:
  // The registry of the process.
  static ProgIDRegistry& Global();

  // Registers `factory` under `progid`, replacing an earlier registration of the same ProgID; an empty
  // factory removes the ProgID.
  void Register(std::string_view progid, ObjectFactory factory);
  bool Contains(std::string_view progid) const;
  // A new object from the factory of `progid`; error 429 (source: the ProgID) when none is registered or
  // the factory gives no object. Errors of the factory pass through unchanged.
  std::shared_ptr<Object> Create(std::string_view progid) const;

  ProgIDRegistry();
  ~ProgIDRegistry();
  ProgIDRegistry(const ProgIDRegistry&) = delete;
  ProgIDRegistry& operator=(const ProgIDRegistry&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ProgIDRegistry::Global().Create(progid).
std::shared_ptr<Object> CreateObject(std::string_view progid);

// The interface `T` of an object: error 438 (source: `progid`) when `object` does not implement it.
template <class T>
std::shared_ptr<T> QueryInterface(const std::shared_ptr<Object>& object, std::string_view progid) {
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) {
    throw Error(errors::kObjectDoesNotSupport, std::string(progid),
                "Object doesn't support this property or method");
  }
  return typed;
}

// CreateObject(progid) as interface `T` ("OskaRESLOADER.Loader" as ResourceLoader, and so on).
template <class T>
std::shared_ptr<T> CreateObjectAs(std::string_view progid) {
  return QueryInterface<T>(CreateObject(progid), progid);
}

}  // namespace tallo
