#include "services/security_info_component.h"

#include <memory>
#include <vector>

#include "frame/c_parse.h"
#include "platform/connection.h"
#include "platform/error.h"
#include "platform/recordset.h"

namespace tallo::services {

namespace {

BoundParameter IntegerParameter(int32_t value) {
  BoundParameter parameter;
  parameter.type = adtype::kInteger;
  parameter.size = 4;
  parameter.value = Variant(value);
  return parameter;
}

// True when the query, run with `parameters`, gives at least one row.
bool AnyRow(const CParse& parser, const char* query, const std::vector<BoundParameter>& parameters) {
  std::shared_ptr<Connection> connection = Connection::Create();
  connection->Open(parser.ConStr());
  std::shared_ptr<Recordset> rows = connection->Execute(query, parameters, nullptr);
  const bool found = rows->State() != 0 && !rows->Eof();
  connection->Close();
  return found;
}

}  // namespace

int32_t SecurityInfoComponent::GetCurrentUserID(std::string_view descriptor) {
  CParse parser;
  parser.ParseString(descriptor);
  const int32_t user = parser.UserID();
  if (!AnyRow(parser, "SELECT FUserID FROM t_User WHERE FUserID = ?", {IntegerParameter(user)})) {
    throw Error(errors::kPermissionDenied, "PlovaBase.SecurityInfo.GetCurrentUserID",
                "The user " + std::to_string(user) + " named by the descriptor is not a user of this database.");
  }
  return user;
}

bool SecurityInfoComponent::AccessCheck(std::string_view descriptor, int32_t object_id, int32_t sub_id,
                                        int32_t access_type, bool flag, std::optional<std::string> source) {
  CParse parser;
  parser.ParseString(descriptor);
  const int32_t user = parser.UserID();
  const bool granted = AnyRow(parser,
                              "SELECT FUserID FROM t_AccessRight WHERE FUserID = ? AND FObjectID = ? "
                              "AND FSubID = ? AND FAccessType = ?",
                              {IntegerParameter(user), IntegerParameter(object_id), IntegerParameter(sub_id),
                               IntegerParameter(access_type)});
  if (granted) return true;
  if (!flag) return false;
  throw Error(errors::kPermissionDenied, source.value_or("PlovaBase.SecurityInfo.AccessCheck"),
              "Permission denied: user " + std::to_string(user) + " has no right of access type " +
                  std::to_string(access_type) + " on object " + std::to_string(object_id) + ", sub id " +
                  std::to_string(sub_id) + ".");
}

}  // namespace tallo::services
