#include "platform/parameter_collection.h"

#include <algorithm>

#include "platform/data_access_errors.h"
#include "platform/ascii_case.h"

namespace tallo {

namespace {
constexpr const char* kSource = "ADODB.Parameters";
}

void ParameterCollection::Append(std::shared_ptr<Parameter> parameter) {
  if (!parameter) adoerr::Raise(adoerr::kInvalidArgument, kSource);
  if (parameter->Type() == adtype::kEmpty) adoerr::Raise(adoerr::kInvalidParamInfo, kSource);
  if (std::find(items_.begin(), items_.end(), parameter) != items_.end()) {
    adoerr::Raise(adoerr::kObjectInCollection, kSource);
  }
  items_.push_back(std::move(parameter));
}

void ParameterCollection::Delete(int index) {
  if (index < 0 || index >= Count()) adoerr::Raise(adoerr::kItemNotFound, kSource);
  items_.erase(items_.begin() + index);
}

void ParameterCollection::Delete(std::string_view name) {
  int index = Find(name);
  if (index < 0) adoerr::Raise(adoerr::kItemNotFound, kSource);
  items_.erase(items_.begin() + index);
}

const std::shared_ptr<Parameter>& ParameterCollection::Item(int index) const {
  if (index < 0 || index >= Count()) adoerr::Raise(adoerr::kItemNotFound, kSource);
  return items_[static_cast<size_t>(index)];
}

const std::shared_ptr<Parameter>& ParameterCollection::Item(std::string_view name) const {
  int index = Find(name);
  if (index < 0) adoerr::Raise(adoerr::kItemNotFound, kSource);
  return items_[static_cast<size_t>(index)];
}

void ParameterCollection::BindInto(std::vector<BoundParameter>& bound) const {
  bound.resize(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->BindInto(bound[i]);
}

int ParameterCollection::Find(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (EqualsIgnoreCase(items_[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tallo
