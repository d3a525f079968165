#include "host/method_table.h"

#include <memory>

#include "frame/info.h"
#include "frame/update.h"
#include "platform/dictionary.h"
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
      // Statement intake.
      {"Update", "SaveBankDetail", {{"Detail", T::Dictionary}}, false,
       [](const std::string& dsn, Args& a) {
         New<Update>()->SaveBankDetail(dsn, a[0].As<Dictionary>());
         return Variant();
       }},
      {"Update", "SaveBankBalance", {{"dicData", T::Dictionary}}, false,
       [](const std::string& dsn, Args& a) {
         New<Update>()->SaveBankBalance(dsn, a[0].As<Dictionary>());
         return Variant();
       }},
      {"Update", "SaveBankNotice", {{"dicData", T::Dictionary}}, false,
       [](const std::string& dsn, Args& a) {
         New<Update>()->SaveBankNotice(dsn, a[0].As<Dictionary>());
         return Variant();
       }},
      {"Update", "CreateRecNoticeByBankDetail",
       {{"lngBankType", T::Int32}, {"dctFilter", T::Dictionary, true, Variant::Nothing(), true}}, false,
       [](const std::string& dsn, Args& a) {
         New<Update>()->CreateRecNoticeByBankDetail(dsn, ToI4(a[0]), a[1].As<Dictionary>());
         return Variant();
       }},
      {"Update", "UpdateBankNoticeFlag", {{"lngInterID", T::Text}, {"Flag", T::Int32}}, false,
       [](const std::string& dsn, Args& a) {
         New<Update>()->UpdateBankNoticeFlag(dsn, ToText(a[0]), ToI4(a[1]));
         return Variant();
       }},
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
