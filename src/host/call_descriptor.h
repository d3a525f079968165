// The connection descriptor a host builds for a call when the caller gives none: the connect string of
// the database (in braces), the user and language, this machine's name and address, and the DBMS name
// and version that the engine reports for the database.
//
// Thread-safety: the functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tallo::host {

struct DescriptorFields {
  std::string connect_string;  // must not contain "}", which would end the braced value
  int32_t user_id = 1;
  std::string language = "chs";
  std::string machine_name;
  std::string ip;
  std::string dbms_name;
  std::string dbms_version;
};

// The descriptor text of `fields`. Error 5 (naming the field) when a value would break the descriptor's
// entries: a "}" in the connect string, or ";", "{" or "}" in another value.
std::string BuildDescriptor(const DescriptorFields& fields);

// The connect string of a database file for a descriptor: the path quoted, so that it may hold ";";
// error 5 for a path holding "}".
std::string DescriptorConnectString(const std::string& db_path);

// Opens a connection with `connect_string` and fills every field from it and from this machine.
DescriptorFields DescribeDatabase(const std::string& connect_string, int32_t user_id, std::string language);

// This machine's host name, and its first non-loopback IPv4 address (127.0.0.1 when it has none).
std::string ThisMachineName();
std::string ThisMachineAddress();

}  // namespace tallo::host
