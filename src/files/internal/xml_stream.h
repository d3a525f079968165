// XmlStream: a forward-only reader of one XML document through libxml2's streaming reader, made safe for
// files that come from outside: no network, no DTD loaded, no entity expanded, and a document with a
// DOCTYPE refused outright (so no entity can be declared at all). It refuses documents deeper than
// `max_depth` elements and texts longer than `max_text` bytes, so a hostile file costs bounded memory.
// Elements are reported by their local name, whatever their namespace prefix.
//
// Ownership: the stream owns its libxml2 reader; a memory source must outlive the stream.
// Thread-safety: one stream per thread; libxml2's parser is initialised once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

  // The local name of the element just started or ended.
  const std::string& Name() const { return name_; }
  // The element's namespace URI (at a start).
  const std::string& Namespace() const { return namespace_uri_; }
  // The value of the attribute `name` of the element just started ("" when it has none).
  std::string Attribute(const char* name) const;
  // The text of the element just ended.
  const std::string& Text() const { return text_; }
  // Depth of the element just started or ended: 0 for the root.
  int Depth() const { return depth_; }
  // The line of the reader's position, for messages.
  int Line() const;
  // Bytes of the source consumed so far.
  int64_t BytesConsumed() const;
  const std::string& Describe() const { return describe_; }

  // Error 5: "<file>, line <n>: <what>".
  [[noreturn]] void Fail(std::string_view what) const;

  struct Impl;  // libxml2's reader and the first error it reported

 private:
  XmlStream(std::unique_ptr<Impl> impl, std::string describe, XmlLimits limits);

  std::unique_ptr<Impl> impl_;
  std::string describe_;
  XmlLimits limits_;
  std::string name_;
  std::string namespace_uri_;
  std::string text_;
  // The texts of the open elements, innermost last; each keeps only its own text.
  std::vector<std::string> open_texts_;
  std::vector<std::string> open_names_;
  int depth_ = 0;
  bool pending_end_ = false;  // an empty element reports its end on the next call
};

}  // namespace tallo::files::internal
