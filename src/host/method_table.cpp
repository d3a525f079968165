#include "host/method_table.h"

#include <memory>

#include "frame/info.h"
#include "frame/update.h"
#include "platform/progid_registry.h"

namespace tallo::host {

namespace {

// A new object of the class, made the way any caller makes it.
template <class Class>
std::shared_ptr<Class> New() {
  return CreateObjectAs<Class>(Class::kProgID);
}

// Shorthands for the entries below: {name, T::Int32, optional, default, in/out} describes a parameter.
using T = ParameterType;
using Args = std::vector<Variant>;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One entry per method, in the order of the classes' interfaces.
std::vector<MethodEntry> BuildTable() {
  return {
      {"Info", "GetCurrentDate", {}, true,
       [](const std::string& dsn, Args&) { return Variant(New<Info>()->GetCurrentDate(dsn)); }},
  };
}

}  // namespace

std::string MethodEntry::QualifiedName() const { return "Tallo_Bank." + class_name + "." + name; }

const std::vector<MethodEntry>& MethodTable() {
  static const std::vector<MethodEntry> table = BuildTable();
  return table;
}

const MethodEntry* FindMethod(std::string_view qualified_name) {
  for (const MethodEntry& entry : MethodTable()) {
    if (SameName(entry.QualifiedName(), qualified_name)) return &entry;
  }
  return nullptr;
}

}  // namespace tallo::host
