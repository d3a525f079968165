// Field: one column of a Recordset, as a handle. It describes the column (name, data-access type code,
// defined size, precision, scale) and reads the column's value in the record set's current row, so a
// handle taken once follows the record set as it moves.
//
// Ownership: a Field shares the record set's state; it stays usable after the Recordset object is gone,
// but its value can only be read while the record set is open and has a current row.
//
// Thread-safety: like the Recordset it came from, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/variant.h"

namespace tallo {

namespace internal {
struct RecordsetState;
class RecordTable;
}  // namespace internal

class Field {
 public:
  const std::string& Name() const;
  // The value in the current row. Raises 3021 (source "ADODB.Field") when the record set is at BOF or EOF,
  // and 3704 when it has been closed since the handle was taken.
  Variant Value() const;
  // The same value without a copy, for a reader that walks many rows; the same errors as Value. Fetched
  // rows are never changed in place, so the reference stays good for as long as this handle lives.
  const Variant& CurrentValue() const;
  int Type() const;  // data-access type code (adtype)
  int64_t DefinedSize() const;
  uint8_t Precision() const;
  uint8_t NumericScale() const;

 private:
  friend class Recordset;
  Field(std::shared_ptr<internal::RecordsetState> state, std::shared_ptr<const internal::RecordTable> table,
        int index);

  std::shared_ptr<internal::RecordsetState> state_;
  std::shared_ptr<const internal::RecordTable> table_;
  int index_;
};

}  // namespace tallo
