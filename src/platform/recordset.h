// Recordset: a client-side table of rows with named fields, fully fetched when it is opened. It is
// navigated with MoveFirst/MoveNext/MoveLast/MovePrevious and the BOF/EOF tests, read through Field
// handles by position (0-based) or by name (any letter case; the first field of a name wins), and counted.
// Setting its active connection to nothing detaches it: it keeps every row and field and can still be
// read, navigated and counted with no connection. While attached, closing its connection closes it too.
// Record sets that callers pass in are built in memory with FromResultSet.
//
// Ownership: a Recordset keeps its active connection alive; the connection keeps only a weak reference
// to its attached record sets. Held by shared_ptr when a Variant carries it.
//
// Thread-safety: one thread at a time. A detached record set may move to another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/data_access_enums.h"
#include "platform/engine_session.h"
#include "platform/field.h"
#include "platform/variant.h"

namespace tallo {

class Connection;

namespace internal {
struct RecordsetState;
}

class Recordset : public Object {
 public:
  Recordset();
  ~Recordset() override;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // An open, detached record set holding `contents`, positioned on its first row. Raises 3001 when a row
  // does not have one value per field.
  static std::shared_ptr<Recordset> FromResultSet(ResultSet contents);

  // Runs `source` and holds its first result set. `active_connection` is a Connection, a connect string
  // (a connection of the record set's own is opened), or Empty for the active connection already set.
  // Client-side cursors are static whatever type is asked for; an unspecified lock type is read-only. A
  // statement that returns no rows leaves the record set closed.
  void Open(std::string_view source, const Variant& active_connection = Variant(),
            int cursor_type = ado::kOpenUnspecified, int lock_type = ado::kLockUnspecified);
  void Close();  // 3704 when already closed
  int State() const;

  int CursorLocation() const;
  void SetCursorLocation(int location);  // adUseServer or adUseClient; 3705 while open
  int CursorType() const;
  int LockType() const;

  const std::shared_ptr<Connection>& ActiveConnection() const;
  // nullptr detaches the record set.
  void SetActiveConnection(std::shared_ptr<Connection> connection);

  // Raise 3704 when closed; Fields raises 3265 for an index or name it does not hold.
  int FieldCount() const;
  Field Fields(int index) const;
  Field Fields(std::string_view name) const;
  bool Bof() const;
  bool Eof() const;
  int64_t RecordCount() const;
  // MoveNext at EOF, MovePrevious at BOF, and MoveFirst or MoveLast on a record set without rows raise
  // 3021.
  void MoveFirst();
  void MoveNext();
  void MoveLast();
  void MovePrevious();

  // Every field and row, for encoders that copy the whole table.
  const ResultSet& Contents() const;

 private:
  friend class Connection;
  void Load(ResultSet contents, std::shared_ptr<Connection> connection);
  void RequireOpen() const;

  std::shared_ptr<internal::RecordsetState> state_;
};

}  // namespace tallo
