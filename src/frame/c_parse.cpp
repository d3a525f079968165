#include "frame/c_parse.h"

#include "platform/error.h"
#include "platform/resource_loader_slot.h"
#include "platform/variant.h"

namespace tallo {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits `rest` at the first `delimiter`: returns the text before it and leaves the text after it in
// `rest`; without a delimiter returns all of `rest` and leaves it empty.
std::string_view TakeToken(std::string_view& rest, char delimiter) {
  const size_t at = rest.find(delimiter);
  std::string_view token = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return token;
}

std::string_view ReadKey(std::string_view& rest) { return TrimBlanks(TakeToken(rest, '=')); }

std::string_view ReadValue(std::string_view& rest) {
  rest = TrimBlanks(rest);
  if (rest.empty() || rest.front() != '{') return TrimBlanks(TakeToken(rest, ';'));
  rest.remove_prefix(1);
  const std::string_view value = TakeToken(rest, '}');
  TakeToken(rest, ';');  // drops what stands between the closing brace and the entry's end
  return TrimBlanks(value);
}

}  // namespace

CParse::~CParse() {
  properties_ = Dictionary();  // the table goes first, then the thread's loader
  UnloadThreadResourceLoader();
}

bool CParse::ParseString(std::string_view sToParse) {
  props_string_.assign(sToParse);
  properties_ = Dictionary();
  std::string_view rest = props_string_;
  for (;;) {
    const std::string_view key = ReadKey(rest);
    const std::string_view value = ReadValue(rest);  // read even for an empty key, as the reading rules go
    if (key.empty()) return true;
    if (properties_.Lookup(key)) RaiseRuntimeError(errors::kKeyAlreadyPresent, "Tallo_Bank.CParse.ParseString");
    properties_.Value(key, Variant(value));
  }
}

std::string CParse::GetProperty(std::string_view sPropName) const {
  Variant value;
  if (!properties_.Lookup(sPropName, value)) {
    RaiseRuntimeError(errors::kInvalidProcedureCall, "Tallo_Bank.CParse.GetProperty");
  }
  return value.AsString();
}

int32_t CParse::UserID() const { return ToI4(Variant(GetProperty("UserID"))); }

}  // namespace tallo
