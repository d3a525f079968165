#include "files/internal/xml_stream.h"

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/error.h"

namespace tallo::files::internal {

namespace {

// No network, no DTD, no entity substitution: an option left out here is a door left shut. (CDATA
// sections come to the same handler as text, so they read as text.)
constexpr int kParserOptions = XML_PARSE_NONET;

// What the parser is given at a time: small, so that the nodes waiting for the reader stay few (a
// larger buffer reads no faster).
constexpr size_t kBufferBytes = 16 * 1024;

void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// True when the document's prolog, before its first element, declares a DOCTYPE. Checked before
// libxml2 sees the bytes, so that not even an internal subset is parsed; the parser's own report of a
// DOCTYPE (one the prolog check could not see, past its first 64 KiB) refuses it as well.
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
  std::string describe;
  XmlLimits limits;
  xmlParserCtxtPtr parser = nullptr;
  // The source: a file read a buffer at a time, or bytes in memory.
  std::ifstream file;
  std::string_view memory;
  std::vector<char> buffer;
  int64_t fed = 0;
  bool finished = false;  // the last bytes were given with the parser told so

  // The nodes the last buffer gave, the reader at `next`.
  std::vector<Node> nodes;
  size_t count = 0, next = 0;
  Node end_of_document;

  // The open elements: their names (the parser's) and their own texts, the innermost last. The texts
  // are kept when an element closes, so that the next one at its depth reuses them.
  std::vector<std::string_view> open_names;
  std::vector<std::string> open_texts;
  int depth = 0;

  // The first error, the parser's or the stream's own; the parser is stopped at it.
  std::string first_error;
  int error_line = 0;

  ~Impl() {
    if (parser) xmlFreeParserCtxt(parser);
  }

  int ParserLine() const { return parser && parser->input ? parser->input->line : 0; }

  Node& Add(Event event) {
    if (count == nodes.size()) nodes.emplace_back();
    Node& node = nodes[count++];
    node.event = event;
    node.line = ParserLine();
    return node;
  }

  void Stop(std::string what) {
    if (first_error.empty()) {
      first_error = std::move(what);
      error_line = ParserLine();
    }
    xmlStopParser(parser);
  }

  // Gives the parser its next buffer; false at the end of the source.
  bool Feed() {
    if (finished) return false;
    const char* data = nullptr;
    size_t size = 0;
    if (file.is_open()) {
      file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      size = static_cast<size_t>(file.gcount());
      data = buffer.data();
      if (file.bad()) Stop("the file cannot be read");
    } else {
      size = std::min(kBufferBytes, memory.size() - static_cast<size_t>(fed));
      data = memory.data() + fed;
    }
    fed += static_cast<int64_t>(size);
    finished = size == 0 || (!file.is_open() && static_cast<size_t>(fed) == memory.size());
    if (first_error.empty()) xmlParseChunk(parser, data, static_cast<int>(size), finished ? 1 : 0);
    return true;
  }
};

namespace {

XmlStream::Impl& ImplOf(void* context) { return *static_cast<XmlStream::Impl*>(context); }

void OnStart(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
             int attribute_count, int, const xmlChar** attributes) {
  XmlStream::Impl& impl = ImplOf(context);
  if (!impl.first_error.empty()) return;
  if (impl.depth >= impl.limits.max_depth) {
    impl.Stop("elements nested deeper than " + std::to_string(impl.limits.max_depth));
    return;
  }
  XmlStream::Node& node = impl.Add(XmlStream::Event::kStart);
  node.name = local ? std::string_view(reinterpret_cast<const char*>(local)) : std::string_view();
  // Only the message's own elements are asked for their namespace; below them it is not kept.
  if (impl.depth <= 1) node.namespace_uri.assign(uri ? reinterpret_cast<const char*>(uri) : "");
  else node.namespace_uri.clear();
  node.depth = impl.depth;
  node.attribute_count = 0;
  // Five pointers an attribute: local name, prefix, URI, value and the value's end.
  for (int i = 0; i < attribute_count; ++i) {
    const xmlChar* const* a = attributes + 5 * i;
    if (a[1] != nullptr) continue;  // a prefixed attribute is not one the readers ask for
    if (node.attribute_count == node.attributes.size()) node.attributes.emplace_back();
    auto& [key, value] = node.attributes[node.attribute_count++];
    key.assign(reinterpret_cast<const char*>(a[0]));
    value.assign(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
  }
  const size_t at = static_cast<size_t>(impl.depth);
  if (impl.open_names.size() == at) {
    impl.open_names.emplace_back();
    impl.open_texts.emplace_back();
  }
  impl.open_names[at] = node.name;
  impl.open_texts[at].clear();
  ++impl.depth;
}

void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  XmlStream::Impl& impl = ImplOf(context);
  if (!impl.first_error.empty()) return;
  if (impl.depth == 0) {
    impl.Stop("an end tag without its start");
    return;
  }
  --impl.depth;
  const size_t at = static_cast<size_t>(impl.depth);
  XmlStream::Node& node = impl.Add(XmlStream::Event::kEnd);
  node.name = impl.open_names[at];
  node.text.assign(impl.open_texts[at]);
  node.depth = impl.depth;
  node.attribute_count = 0;
}

void OnText(void* context, const xmlChar* text, int length) {
  XmlStream::Impl& impl = ImplOf(context);
  if (!impl.first_error.empty() || impl.depth == 0 || length <= 0) return;
  const size_t at = static_cast<size_t>(impl.depth - 1);
  std::string& own = impl.open_texts[at];
  if (own.size() + static_cast<size_t>(length) > impl.limits.max_text) {
    impl.Stop("the text of <" + std::string(impl.open_names[at]) + "> is longer than " + std::to_string(impl.limits.max_text) +
              " bytes");
    return;
  }
  own.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void OnDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  ImplOf(context).Stop("a document with a DOCTYPE is refused");
}

void OnEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  ImplOf(context).Stop("entity declarations are refused");
}

void OnReference(void* context, const xmlChar*) { ImplOf(context).Stop("entity references are refused"); }

void OnError(void* context, xmlErrorPtr error) {
  XmlStream::Impl& impl = ImplOf(context);
  if (!error || (error->level != XML_ERR_ERROR && error->level != XML_ERR_FATAL)) return;
  if (!impl.first_error.empty()) return;
  impl.first_error = error->message ? error->message : "malformed XML";
  while (!impl.first_error.empty() && (impl.first_error.back() == '\n' || impl.first_error.back() == ' ')) {
    impl.first_error.pop_back();
  }
  if (impl.first_error.empty()) impl.first_error = "malformed XML";
  impl.error_line = error->line > 0 ? error->line : impl.ParserLine();
}

[[noreturn]] void Refuse(const std::string& describe, int line, std::string_view what) {
  std::string text = describe;
  if (line > 0) text += ", line " + std::to_string(line);
  text += ": ";
  text += what;
  throw Error(errors::kInvalidProcedureCall, "Tallo_Bank.Files", text);
}

// A parser that calls back into `impl` and nothing else: no tree, no DTD, no entity of its own.
void StartParser(XmlStream::Impl& impl, const char* first, int first_size) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStart;
  sax.endElementNs = OnEnd;
  sax.characters = OnText;
  sax.ignorableWhitespace = OnText;
  sax.cdataBlock = OnText;
  sax.internalSubset = OnDoctype;
  sax.externalSubset = OnDoctype;
  sax.entityDecl = OnEntityDeclaration;
  sax.reference = OnReference;
  sax.serror = OnError;
  impl.parser = xmlCreatePushParserCtxt(&sax, &impl, first, first_size, impl.describe.c_str());
  if (!impl.parser) Refuse(impl.describe, 0, "cannot be read as XML");
  xmlCtxtUseOptions(impl.parser, kParserOptions);
}

}  // namespace

XmlStream::XmlStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), node_(&impl_->end_of_document) {}

XmlStream::~XmlStream() = default;

std::unique_ptr<XmlStream> XmlStream::OpenFile(const std::string& path, XmlLimits limits) {
  InitialiseOnce();
  auto impl = std::make_unique<Impl>();
  impl->describe = path;
  impl->limits = limits;
  impl->file.open(path, std::ios::binary);
  if (!impl->file) Refuse(path, 0, "cannot be read");
  {
    std::string head(64 * 1024, '\0');
    impl->file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(impl->file.gcount()));
    if (PrologHasDoctype(head)) Refuse(path, 1, "a document with a DOCTYPE is refused");
    impl->file.clear();
    impl->file.seekg(0);
  }
  impl->buffer.resize(kBufferBytes);
  StartParser(*impl, nullptr, 0);
  return std::unique_ptr<XmlStream>(new XmlStream(std::move(impl)));
}

std::unique_ptr<XmlStream> XmlStream::OpenMemory(std::string_view bytes, std::string describe, XmlLimits limits) {
  InitialiseOnce();
  if (PrologHasDoctype(bytes.substr(0, 64 * 1024))) Refuse(describe, 1, "a document with a DOCTYPE is refused");
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) Refuse(describe, 0, "the document is too large");
  auto impl = std::make_unique<Impl>();
  impl->describe = std::move(describe);
  impl->limits = limits;
  impl->memory = bytes;
  StartParser(*impl, nullptr, 0);
  return std::unique_ptr<XmlStream>(new XmlStream(std::move(impl)));
}

const std::string& XmlStream::Describe() const { return impl_->describe; }

void XmlStream::Fail(std::string_view what) const { Refuse(impl_->describe, Line(), what); }

int64_t XmlStream::BytesConsumed() const { return impl_->fed; }

std::string XmlStream::Attribute(std::string_view name) const {
  for (size_t i = 0; i < node_->attribute_count; ++i) {
    const auto& [key, value] = node_->attributes[i];
    if (key != name) continue;
    // Without entity substitution the parser hands a "&" of an attribute over as "&#38;"; every "&"
    // it hands over is one of those, so this undoes exactly that.
    std::string text;
    for (size_t at = 0; at < value.size();) {
      if (value.compare(at, 5, "&#38;") == 0) {
        text += '&';
        at += 5;
      } else {
        text += value[at++];
      }
    }
    return text;
  }
  return {};
}

XmlStream::Event XmlStream::Next() {
  Impl& impl = *impl_;
  while (impl.next == impl.count) {
    // The nodes read before an error are the reader's first, so that it fails where the file does.
    if (!impl.first_error.empty()) {
      Refuse(impl.describe, impl.error_line > 0 ? impl.error_line : impl.ParserLine(), impl.first_error);
    }
    impl.count = impl.next = 0;
    if (!impl.Feed()) {
      if (impl.depth > 0) {
        impl.end_of_document.line = impl.ParserLine();
        node_ = &impl.end_of_document;
        Fail("the document ends inside <" + std::string(impl.open_names[static_cast<size_t>(impl.depth - 1)]) + ">");
      }
      impl.end_of_document.line = impl.ParserLine();
      node_ = &impl.end_of_document;
      return Event::kEndOfDocument;
    }
  }
  node_ = &impl.nodes[impl.next++];
  return node_->event;
}

}  // namespace tallo::files::internal
