#include "host/call_descriptor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "platform/connection.h"
#include "platform/error.h"

namespace tallo::host {

namespace {

void RequireFree(std::string_view name, std::string_view value, std::string_view forbidden) {
  if (value.find_first_of(forbidden) != std::string_view::npos) {
    throw Error(errors::kInvalidProcedureCall, "tallo-bank",
                "The " + std::string(name) + " must not contain any of " + std::string(forbidden));
  }
}

}  // namespace

std::string BuildDescriptor(const DescriptorFields& fields) {
  RequireFree("connect string", fields.connect_string, "}");
  RequireFree("language", fields.language, ";{}=");
  RequireFree("machine name", fields.machine_name, ";{}");
  RequireFree("IP", fields.ip, ";{}");
  RequireFree("DBMS name", fields.dbms_name, ";{}");
  RequireFree("DBMS version", fields.dbms_version, ";{}");
  return "ConnectString={" + fields.connect_string + "};UserID=" + std::to_string(fields.user_id) +
         ";LANGUAGE=" + fields.language + ";MachineName=" + fields.machine_name + ";IP=" + fields.ip +
         ";DBMS Name=" + fields.dbms_name + ";DBMS Version=" + fields.dbms_version;
}

std::string DescriptorConnectString(const std::string& db_path) {
  RequireFree("database path", db_path, "}");
  std::string quoted;
  for (char c : db_path) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return "Provider=SQLite;Data Source=\"" + quoted + "\"";
}

DescriptorFields DescribeDatabase(const std::string& connect_string, int32_t user_id, std::string language) {
  DescriptorFields fields;
  fields.connect_string = connect_string;
  fields.user_id = user_id;
  fields.language = std::move(language);
  fields.machine_name = ThisMachineName();
  fields.ip = ThisMachineAddress();
  std::shared_ptr<Connection> connection = Connection::Create();
  connection->Open(connect_string);
  fields.dbms_name = connection->DbmsName();
  fields.dbms_version = connection->DbmsVersion();
  connection->Close();
  return fields;
}

std::string ThisMachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string ThisMachineAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return text;
  }
  return "127.0.0.1";
}

}  // namespace tallo::host
