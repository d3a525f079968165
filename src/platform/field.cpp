#include "platform/field.h"

#include "platform/data_access_errors.h"
#include "platform/error.h"
#include "platform/internal/recordset_state.h"

namespace tallo {

Field::Field(std::shared_ptr<internal::RecordsetState> state, std::shared_ptr<const internal::RecordTable> table,
             int index)
    : state_(std::move(state)), table_(std::move(table)), index_(index) {}

const std::string& Field::Name() const { return table_->contents().fields[index_].name; }
int Field::Type() const { return table_->contents().fields[index_].type; }
int64_t Field::DefinedSize() const { return table_->contents().fields[index_].defined_size; }
uint8_t Field::Precision() const { return table_->contents().fields[index_].precision; }
uint8_t Field::NumericScale() const { return table_->contents().fields[index_].scale; }

Variant Field::Value() const { return CurrentValue(); }

const Variant& Field::CurrentValue() const {
  // A record set closed (or closed and opened again) since the handle was taken no longer has this field.
  if (!state_->open || state_->table != table_) adoerr::Raise(adoerr::kObjectClosed, "ADODB.Field");
  if (state_->Bof() || state_->Eof()) RaiseRuntimeError(errors::kNoCurrentRecord, "ADODB.Field");
  return table_->contents().rows[static_cast<size_t>(state_->position)][index_];
}

}  // namespace tallo
