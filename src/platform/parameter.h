// Parameter: one `?` value of a Command, with the name, data-access type code, direction, size and value
// it is bound with. When the command runs, the value is converted to the kind of its type (text for
// varchar, currency for currency, a date for the date types, and so on); Empty and Null are bound as
// Null.
//
// Ownership: shared between the caller that created it and the commands whose collections hold it, so
// changing the value of an appended parameter changes what the command binds next.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data_access_enums.h"
#include "platform/engine_session.h"
#include "platform/variant.h"

namespace tallo {

class Parameter {
 public:
  explicit Parameter(std::string name = {}, int type = adtype::kEmpty, int direction = ado::kParamInput,
                     int64_t size = 0, Variant value = {});

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int Type() const { return type_; }
  void SetType(int type) { type_ = type; }
  int Direction() const { return direction_; }
  void SetDirection(int direction) { direction_ = direction; }
  int64_t Size() const { return size_; }
  void SetSize(int64_t size) { size_ = size; }
  const Variant& Value() const { return value_; }
  // Assigning over a value of the same kind reuses its storage, which matters to callers that set the
  // same parameters for row after row.
  void SetValue(const Variant& value) { value_ = value; }
  void SetValue(Variant&& value) { value_ = std::move(value); }
  uint8_t Precision() const { return precision_; }
  void SetPrecision(uint8_t precision) { precision_ = precision; }
  uint8_t NumericScale() const { return scale_; }
  void SetNumericScale(uint8_t scale) { scale_ = scale; }

  // Writes the parameter as the engine receives it, its value converted to its type, into `bound`,
  // reusing the storage `bound` already has. Raises 3421 when the value cannot be converted; `bound` is
  // unspecified then.
  void BindInto(BoundParameter& bound) const;

 private:
  std::string name_;
  int type_;
  int direction_;
  int64_t size_;
  Variant value_;
  uint8_t precision_ = 0;
  uint8_t scale_ = 0;
};

}  // namespace tallo
