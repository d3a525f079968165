// CParse: the reader of a call's connection descriptor, the text of semicolon-separated key=value entries
// that every public method receives first. ParseString reads it once into a table of named properties
// (keys without regard to letter case, in the order read); the accessors answer property reads for the
// rest of the call. No connection, no input or output.
//
// Reading rules: a key runs to the next "="; a value runs to the next ";", or, when it starts with "{",
// to the next "}" (whatever follows up to the next ";" is dropped), which is the only way to carry ";" in
// a value. Keys and values lose leading and trailing spaces (only the space counts as a blank). The first
// empty key ends the parse.
//
// Lifetime: one parser per call, shared by the method object and its data source. Destroying it also
// unloads and drops the current thread's resource loader, so that a loader never outlives the call that
// created it by more than the parser does.
//
// Thread-safety: none; a parser belongs to one call on one thread. The cache is safe to share: it is
// locked, and the tables in it are never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dictionary.h"

namespace tallo {

class CParse {
 public:
  CParse() = default;
  ~CParse();
  CParse(const CParse&) = delete;
  CParse& operator=(const CParse&) = delete;

  // Keeps `sToParse` as PropsString and replaces the property table with the entries read from it.
  // Always consumes the text and returns true; raises 457 when a key occurs a second time (in any letter
  // case), leaving the entries before it in the table.
  bool ParseString(std::string_view sToParse);

  // The value stored under `sPropName`, any letter case. Error 5 when the descriptor has no such key.
  std::string GetProperty(std::string_view sPropName) const;

  // The descriptor exactly as passed to ParseString.
  const std::string& PropsString() const { return props_string_; }

  std::string ConStr() const { return GetProperty("ConnectString"); }
  std::string ConDBMSName() const { return GetProperty("DBMS Name"); }
  std::string ConDBMSVersion() const { return GetProperty("DBMS Version"); }
  std::string LanguageID() const { return GetProperty("LANGUAGE"); }
  // "UserID" by the standard text-to-integer conversion: error 5 when missing, 13 when not a number, 6
  // when out of the 32-bit range.
  int32_t UserID() const;

 private:
  std::shared_ptr<const Dictionary> properties_ = std::make_shared<const Dictionary>();
  std::string props_string_;
};

}  // namespace tallo
