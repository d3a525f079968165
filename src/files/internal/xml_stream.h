// XmlStream: a forward-only reader of one XML document through libxml2's SAX2 push parser, fed a small
// fixed buffer at a time, made safe for files that come from outside: no network, no DTD loaded, no
// entity expanded, and a document with a DOCTYPE refused outright (so no entity can be declared at all).
// It refuses documents deeper than `max_depth` elements and texts longer than `max_text` bytes, so a
// hostile file costs bounded memory. Elements are reported by their local name, whatever their
// namespace prefix. No tree is built: what the stream holds is the events of one buffer and the texts
// of the open elements.
//
// Ownership: the stream owns its parser and its file; a memory source must outlive the stream.
// Thread-safety: one stream per thread; libxml2's parser is initialised once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallo::files::internal {

struct XmlLimits {
  int max_depth = 64;
  size_t max_text = 1 << 20;
};

class XmlStream {
 public:
  enum class Event { kStart, kEnd, kEndOfDocument };

  // Reads the file at `path`, streaming it; errors name the path.
  static std::unique_ptr<XmlStream> OpenFile(const std::string& path, XmlLimits limits = {});
  // Reads `bytes`, which must stay alive while the stream is used.
  static std::unique_ptr<XmlStream> OpenMemory(std::string_view bytes, std::string describe, XmlLimits limits = {});
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // The next element start or end. At an end, Text() is the element's own text (the text directly
  // inside it, its children's left out). Error 5 naming the file and line for a malformed document, a
  // DOCTYPE, or a limit passed.
  Event Next();

  // The local name of the element just started or ended; it stays valid as long as the stream.
  std::string_view Name() const { return node_->name; }
  // The element's namespace URI (at the start of the root or of an element directly in it).
  const std::string& Namespace() const { return node_->namespace_uri; }
  // The value of the attribute `name` (unprefixed) of the element just started ("" when it has none).
  std::string Attribute(std::string_view name) const;
  // The text of the element just ended.
  const std::string& Text() const { return node_->text; }
  // Depth of the element just started or ended: 0 for the root.
  int Depth() const { return node_->depth; }
  // The line of the element just started or ended (of its tag's end), for messages.
  int Line() const { return node_->line; }
  // Bytes of the source given to the parser so far.
  int64_t BytesConsumed() const;
  const std::string& Describe() const;

  // Error 5: "<file>, line <n>: <what>".
  [[noreturn]] void Fail(std::string_view what) const;

  // One start or end as the parser reported it. The parser runs a buffer ahead of the reader, so each
  // keeps what the reader may ask of it; the records are reused from buffer to buffer. The name is the
  // parser's own copy, which it keeps, one for each name, until it is freed with the stream.
  struct Node {
    Event event = Event::kEndOfDocument;
    std::string_view name;
    std::string namespace_uri, text;
    std::vector<std::pair<std::string, std::string>> attributes;
    size_t attribute_count = 0;
    int depth = 0;
    int line = 0;
  };
  struct Impl;  // libxml2's parser, its source, and the nodes of the last buffer

 private:
  explicit XmlStream(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  const Node* node_;
};

}  // namespace tallo::files::internal
