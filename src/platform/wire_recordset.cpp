#include "platform/wire_recordset.h"

#include <string>

#include "platform/data_access_enums.h"
#include "platform/error.h"
#include "platform/recordset.h"
#include "platform/wire_encoding.h"

namespace tallo {

namespace {

using json = nlohmann::ordered_json;

[[noreturn]] void Malformed(const std::string& what) {
  throw Error(errors::kInvalidProcedureCall, "Tallo_Bank.WireEncoding", "Malformed record set: " + what);
}

template <class T>
T Member(const json& object, const char* name, T fallback) {
  auto it = object.find(name);
  if (it == object.end()) return fallback;
  if (!it->is_number_integer()) Malformed(std::string("\"") + name + "\" must be a whole number");
  return it->get<T>();
}

}  // namespace

std::optional<json> RecordsetToWire(const Object& object) {
  const auto* recordset = dynamic_cast<const Recordset*>(&object);
  if (recordset == nullptr) return std::nullopt;
  if (recordset->State() == ado::kStateClosed) return json{{"$recordset", json{{"closed", true}}}};
  const ResultSet& contents = recordset->Contents();
  json fields = json::array();
  for (const FieldInfo& f : contents.fields) fields.push_back(json{{"name", f.name}, {"type", f.type}});
  json rows = json::array();
  for (const auto& row : contents.rows) {
    json out = json::array();
    for (const Variant& v : row) out.push_back(ToWire(v));
    rows.push_back(std::move(out));
  }
  return json{{"$recordset", json{{"fields", std::move(fields)}, {"rows", std::move(rows)}}}};
}

Variant RecordsetFromWire(const json& body) {
  if (!body.is_object()) Malformed("the body must be an object");
  if (auto closed = body.find("closed"); closed != body.end() && closed->is_boolean() && closed->get<bool>())
    return Variant(std::make_shared<Recordset>());
  auto fields = body.find("fields");
  auto rows = body.find("rows");
  if (fields == body.end() || !fields->is_array()) Malformed("\"fields\" must be an array");
  ResultSet contents;
  for (const json& f : *fields) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
      Malformed("every field needs a \"name\" text");
    FieldInfo info;
    info.name = f["name"].get<std::string>();
    info.type = Member<int>(f, "type", 0);
    info.defined_size = Member<int64_t>(f, "definedSize", 0);
    info.precision = Member<uint8_t>(f, "precision", 0);
    info.scale = Member<uint8_t>(f, "scale", 0);
    contents.fields.push_back(std::move(info));
  }
  if (rows != body.end()) {
    if (!rows->is_array()) Malformed("\"rows\" must be an array");
    for (const json& r : *rows) {
      if (!r.is_array() || r.size() != contents.fields.size())
        Malformed("every row must be an array with one value per field");
      std::vector<Variant> row;
      row.reserve(r.size());
      for (const json& v : r) row.push_back(FromWire(v));
      contents.rows.push_back(std::move(row));
    }
  }
  return Variant(Recordset::FromResultSet(std::move(contents)));
}

}  // namespace tallo
