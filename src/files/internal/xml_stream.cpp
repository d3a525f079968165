#include "files/internal/xml_stream.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/error.h"

namespace tallo::files::internal {

namespace {

// No network, no DTD, no entity substitution: an option left out here is a door left shut.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// True when the document's prolog, before its first element, declares a DOCTYPE. Checked before
// libxml2 sees the bytes, because its reader parses ahead of what it reports and would read an internal
// subset before it reports the DOCTYPE node.
bool PrologHasDoctype(std::string_view head) {
  size_t i = 0;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < head.size()) {
    const char c = head[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (head.compare(i, 2, "<?") == 0) {
      const size_t end = head.find("?>", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else if (head.compare(i, 4, "<!--") == 0) {
      const size_t end = head.find("-->", i + 4);
      if (end == std::string_view::npos) return false;
      i = end + 3;
    } else {
      return head.compare(i, 9, "<!DOCTYPE") == 0;
    }
  }
  return false;
}

}  // namespace

struct XmlStream::Impl {
  xmlTextReaderPtr reader = nullptr;
  std::string first_error;
  int error_line = 0;
  ~Impl() {
    if (reader) xmlFreeTextReader(reader);
  }
};

namespace {

void CollectError(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator) {
  auto* impl = static_cast<XmlStream::Impl*>(arg);
  if (severity != XML_PARSER_SEVERITY_ERROR && severity != XML_PARSER_SEVERITY_VALIDITY_ERROR) return;
  if (!impl->first_error.empty()) return;
  impl->first_error = message ? message : "malformed XML";
  while (!impl->first_error.empty() && (impl->first_error.back() == '\n' || impl->first_error.back() == ' ')) {
    impl->first_error.pop_back();
  }
  impl->error_line = locator ? xmlTextReaderLocatorLineNumber(locator) : 0;
}

[[noreturn]] void Refuse(const std::string& describe, int line, std::string_view what) {
  std::string text = describe;
  if (line > 0) text += ", line " + std::to_string(line);
  text += ": ";
  text += what;
  throw Error(errors::kInvalidProcedureCall, "Tallo_Bank.Files", text);
}

}  // namespace

XmlStream::XmlStream(std::unique_ptr<Impl> impl, std::string describe, XmlLimits limits)
    : impl_(std::move(impl)), describe_(std::move(describe)), limits_(limits) {
  xmlTextReaderSetErrorHandler(impl_->reader, CollectError, impl_.get());
}

XmlStream::~XmlStream() = default;

std::unique_ptr<XmlStream> XmlStream::OpenFile(const std::string& path, XmlLimits limits) {
  InitialiseOnce();
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) Refuse(path, 0, "cannot be read");
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (PrologHasDoctype(head)) Refuse(path, 1, "a document with a DOCTYPE is refused");
  }
  auto impl = std::make_unique<Impl>();
  impl->reader = xmlReaderForFile(path.c_str(), nullptr, kReaderOptions);
  if (!impl->reader) Refuse(path, 0, "cannot be read as XML");
  return std::unique_ptr<XmlStream>(new XmlStream(std::move(impl), path, limits));
}

std::unique_ptr<XmlStream> XmlStream::OpenMemory(std::string_view bytes, std::string describe, XmlLimits limits) {
  InitialiseOnce();
  if (PrologHasDoctype(bytes.substr(0, 64 * 1024))) Refuse(describe, 1, "a document with a DOCTYPE is refused");
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) Refuse(describe, 0, "the document is too large");
  auto impl = std::make_unique<Impl>();
  impl->reader = xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kReaderOptions);
  if (!impl->reader) Refuse(describe, 0, "cannot be read as XML");
  return std::unique_ptr<XmlStream>(new XmlStream(std::move(impl), std::move(describe), limits));
}

void XmlStream::Fail(std::string_view what) const { Refuse(describe_, Line(), what); }

int XmlStream::Line() const { return xmlTextReaderGetParserLineNumber(impl_->reader); }

int64_t XmlStream::BytesConsumed() const { return xmlTextReaderByteConsumed(impl_->reader); }

std::string XmlStream::Attribute(const char* name) const {
  xmlChar* value = xmlTextReaderGetAttribute(impl_->reader, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

XmlStream::Event XmlStream::Next() {
  const auto end_element = [this] {
    name_ = std::move(open_names_.back());
    text_ = std::move(open_texts_.back());
    open_names_.pop_back();
    open_texts_.pop_back();
    depth_ = static_cast<int>(open_names_.size());
    return Event::kEnd;
  };
  if (pending_end_) {
    pending_end_ = false;
    return end_element();
  }
  for (;;) {
    const int status = xmlTextReaderRead(impl_->reader);
    if (status < 0 || !impl_->first_error.empty()) {
      if (impl_->first_error.empty()) Fail("malformed XML");
      Refuse(describe_, impl_->error_line > 0 ? impl_->error_line : Line(), impl_->first_error);
    }
    if (status == 0) {
      if (!open_names_.empty()) Fail("the document ends inside <" + open_names_.back() + ">");
      return Event::kEndOfDocument;
    }
    switch (xmlTextReaderNodeType(impl_->reader)) {
      case XML_READER_TYPE_ELEMENT: {
        if (static_cast<int>(open_names_.size()) >= limits_.max_depth) {
          Fail("elements nested deeper than " + std::to_string(limits_.max_depth));
        }
        const xmlChar* local = xmlTextReaderConstLocalName(impl_->reader);
        const xmlChar* ns = xmlTextReaderConstNamespaceUri(impl_->reader);
        name_ = local ? reinterpret_cast<const char*>(local) : "";
        namespace_uri_ = ns ? reinterpret_cast<const char*>(ns) : "";
        depth_ = static_cast<int>(open_names_.size());
        open_names_.push_back(name_);
        open_texts_.emplace_back();
        if (xmlTextReaderIsEmptyElement(impl_->reader) == 1) pending_end_ = true;
        return Event::kStart;
      }
      case XML_READER_TYPE_END_ELEMENT:
        if (open_names_.empty()) Fail("an end tag without its start");
        return end_element();
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      case XML_READER_TYPE_WHITESPACE: {
        if (open_texts_.empty()) break;
        const xmlChar* value = xmlTextReaderConstValue(impl_->reader);
        if (!value) break;
        std::string& text = open_texts_.back();
        text += reinterpret_cast<const char*>(value);
        if (text.size() > limits_.max_text) {
          Fail("the text of <" + open_names_.back() + "> is longer than " + std::to_string(limits_.max_text) +
               " bytes");
        }
        break;
      }
      case XML_READER_TYPE_DOCUMENT_TYPE:
        Fail("a document with a DOCTYPE is refused");
      case XML_READER_TYPE_ENTITY_REFERENCE:
      case XML_READER_TYPE_ENTITY:
        Fail("entity references are refused");
      default:
        break;
    }
  }
}

}  // namespace tallo::files::internal
