// Globals: the routines every method shares: user messages in the caller's language, the caller's
// identity and rights, the operation log, the system profile, copying record-set rows into collections,
// and the value check the command builder applies to every field.
//
// The platform components are reached by ProgID: the resource loader ("OskaRESLOADER.Loader") directly,
// one per thread, kept in the thread's loader slot until the thread's next parser goes away; the
// security ("PlovaBase.SecurityInfo") and log ("PlovaBase.LogServer") components through the current
// object context, one per use, so that what they read and write belongs to the call.
//
// Thread-safety: no shared state; the loader reference is per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dictionary.h"
#include "platform/recordset.h"
#include "platform/variant.h"
#include "platform/vector.h"

namespace tallo {

class CDataSource;

namespace Globals {

// `text` (a simplified-Chinese message) in `language_id`. "chs" (exactly) gives the text itself; other
// ids look up the text without its surrounding blanks and put the blanks back around the answer. Never
// raises: whatever fails (no loader, an unknown key) gives back the text itself.
std::string LoadMessage(std::string_view text, std::string_view language_id) noexcept;

// LoadMessage, then %1, %2 ... replaced by the elements of `args`.
std::string FormatMessage(std::string_view language_id, std::string_view text, const std::vector<Variant>& args);

// The caller's user id, as the security component reads it from the descriptor. Errors pass on.
int32_t GetCurrentUserId(const CDataSource& data_source);

// Raises the security component's error when the caller lacks the right; an empty `source` is not
// passed on at all.
void CheckAccess(const CDataSource& data_source, int32_t object_id, int32_t sub_id, int32_t access_type,
                 std::string_view source);

// Writes an operation-log entry in the current call; false when it could not be written. Never raises.
// An empty machine name or IP makes both come from the descriptor's "MachineName" and "IP", where it has
// them.
bool WriteOperationLog(const CDataSource& data_source, std::string_view function_id, int32_t log_type,
                       std::string_view description, std::string machine_name, std::string ip) noexcept;

// FValue of t_SystemProfile for (`category`, `key`) as stored, read on a connection of its own; when no
// row matches, `default_value`, or the empty text when none is given. Errors pass on.
Variant GetProfileValue(const CDataSource& data_source, std::string_view key, std::string_view category,
                        const std::optional<Variant>& default_value = std::nullopt);

// The current row as a Dictionary of field name to value, in field order (a later field of the same name
// wins). Does not move; the data-access layer's error at BOF or EOF.
std::shared_ptr<Dictionary> RecordsetToDictionary(const Recordset& recordset);

// RecordsetToDictionary of every row from the current one on; leaves the record set at its end.
std::shared_ptr<Vector> RecordsetToVector(Recordset& recordset);

// The value type a field of data-access type `type_code` holds; Empty for codes it does not know.
VarType VariantTypeOf(int32_t type_code);

// Checks and converts a field value in place: a missing value takes `default_value` (or becomes Null, or
// raises 0x80044043 when `required`), a value of another type is converted to `type` (0x80044044 for a
// mismatch, 0x80044045 for an overflow; an integer type takes only a whole number and a text only a
// number whose digits it keeps, as WholeNumberAs and ToExactText convert), and a text or byte array
// longer than `max_length` (when it is 1 or more) raises 0x80044046. An empty text or byte array counts
// as missing (and an empty text takes the default, even when that is the empty text itself). Errors
// have the source "PlovaGL.Globals.CheckVariant" and a description naming the variable; a value that
// fails is left as it was given.
void CheckVariant(std::string_view name, Variant& value, VarType type, int32_t max_length, bool required,
                  const std::optional<Variant>& default_value = std::nullopt);

}  // namespace Globals
}  // namespace tallo
