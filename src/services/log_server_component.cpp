#include "services/log_server_component.h"

#include <memory>
#include <string>
#include <vector>

#include "frame/c_parse.h"
#include "platform/connection.h"
#include "platform/date.h"
#include "platform/utility.h"

namespace tallo::services {

namespace {

BoundParameter Parameter(int type, int64_t size, Variant value) {
  BoundParameter parameter;
  parameter.type = type;
  parameter.size = size;
  parameter.value = std::move(value);
  return parameter;
}

// Text cut to the size of its column, so that a long description is kept in part rather than lost.
BoundParameter Text(std::string_view text, int32_t column_size) {
  return Parameter(adtype::kVarChar, column_size, Variant(Utility::TruncateText(text, column_size)));
}

}  // namespace

bool LogServerComponent::WriteLog(std::string_view descriptor, std::string_view function_id, int32_t log_type,
                                  std::string_view description, std::string_view machine, std::string_view ip) {
  CParse parser;
  parser.ParseString(descriptor);
  const int32_t user = parser.UserID();
  std::vector<BoundParameter> parameters = {
      Parameter(adtype::kDBTimeStamp, 8, Variant(Date::Now())),
      Parameter(adtype::kInteger, 4, Variant(user)),
      Text(function_id, 20),
      Parameter(adtype::kInteger, 4, Variant(log_type)),
      Text(description, 1000),
      Text(machine, 100),
      Text(ip, 50),
  };
  std::shared_ptr<Connection> connection = Connection::Create();
  connection->Open(parser.ConStr());
  int64_t written = 0;
  connection->Execute(
      "INSERT INTO t_Log (FDate, FUserID, FFunctionID, FType, FDescription, FMachineName, FIP) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      parameters, &written);
  connection->Close();
  return written == 1;
}

}  // namespace tallo::services
