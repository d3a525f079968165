#include "files/bank_file.h"

#include <string>

#include "platform/ascii_case.h"

namespace tallo::files {

namespace {
struct Named {
  FileFormat format;
  std::string_view name;
};
constexpr Named kNames[] = {{FileFormat::kAuto, "auto"},       {FileFormat::kCamt053, "camt053"},
                            {FileFormat::kCamt052, "camt052"}, {FileFormat::kCamt054, "camt054"},
                            {FileFormat::kMt940, "mt940"},     {FileFormat::kPain002, "pain002"}};
}  // namespace

std::string_view FormatName(FileFormat format) {
  for (const Named& n : kNames) {
    if (n.format == format) return n.name;
  }
  return "auto";
}

std::optional<FileFormat> FormatFromName(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c != '.') plain += LowerAscii(c);
  }
  for (const Named& n : kNames) {
    if (plain == n.name) return n.format;
  }
  return std::nullopt;
}

}  // namespace tallo::files
