// Feeds arbitrary bytes to the descriptor parser and reads every accessor. Any outcome must be success or
// one of the errors the parser documents: 5 (missing key), 457 (duplicate key), and for UserID 13 (not a
// number) or 6 (a number outside the 32-bit range, as the standard conversion reports it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/c_parse.h"
#include "platform/error.h"

namespace {

bool Allowed(int32_t number, bool user_id) {
  using namespace tallo::errors;
  if (number == kInvalidProcedureCall) return true;
  return user_id && (number == kTypeMismatch || number == kOverflow);
}

template <class Read>
void Probe(Read read, bool user_id = false) {
  try {
    read();
  } catch (const tallo::Error& e) {
    if (!Allowed(e.number(), user_id)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tallo::CParse parse;
  try {
    if (!parse.ParseString(input)) std::abort();
  } catch (const tallo::Error& e) {
    if (e.number() != tallo::errors::kKeyAlreadyPresent) std::abort();
  }
  if (parse.PropsString() != input) std::abort();

  Probe([&] { parse.ConStr(); });
  Probe([&] { parse.ConDBMSName(); });
  Probe([&] { parse.ConDBMSVersion(); });
  Probe([&] { parse.LanguageID(); });
  Probe([&] { parse.GetProperty("MachineName"); });
  Probe([&] { parse.GetProperty("IP"); });
  Probe([&] { parse.UserID(); }, true);
  // A key the input itself spells: the text before its first "=".
  Probe([&] { parse.GetProperty(input.substr(0, input.find('='))); });

  // Parsing is a function of the text alone.
  tallo::CParse again;
  try {
    again.ParseString(input);
  } catch (const tallo::Error&) {
  }
  const auto con_str = [](const tallo::CParse& p) -> std::string {
    try {
      return "=" + p.ConStr();
    } catch (const tallo::Error&) {
      return "missing";
    }
  };
  if (con_str(parse) != con_str(again)) std::abort();
  return 0;
}
