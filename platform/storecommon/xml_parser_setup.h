// The one way the stand-ins parse XML of their own (fixtures, stored report definitions): a DOM
// parser that never reaches outside the text it is given. A document type is refused outright, so no DTD,
// external entity or schema is ever loaded; should the parser still ask for an outside resource, the
// resolver refuses it; internal entity expansion and the size of a document are bounded, and so are, as the
// parse goes, its elements and attributes (the settings KESHXML_MAX_ELEMENTS and KESHXML_MAX_ATTRIBUTES that
// bound the core library's parsers, with their defaults) and the memory the parser and its document hold
// (four times the document's size, or 32 MiB when that is more): the web library's XML requests come this
// way.
#ifndef STORECOMMON_XML_PARSER_SETUP_H
#define STORECOMMON_XML_PARSER_SETUP_H

#include <xercesc/dom/DOM.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace storecommon {

class XmlParserSetup {
 public:
  // Largest document accepted, in bytes; a larger one is refused before the parser sees it.
  static constexpr std::size_t kMaxDocumentBytes = 32u << 20;
  static constexpr unsigned kMaxEntityExpansions = 1000;
  // The defaults of the element and attribute limits, and the least memory budget.
  static constexpr unsigned long kMaxElements = 100000;
  static constexpr unsigned long kMaxAttributes = 50000;
  static constexpr std::size_t kMinMemoryBudget = 32u << 20;

  // Initialises Xerces for the lifetime of the object.
  XmlParserSetup();
  ~XmlParserSetup();
  XmlParserSetup(const XmlParserSetup&) = delete;
  XmlParserSetup& operator=(const XmlParserSetup&) = delete;

  // Parses `size` bytes; `source_name` names them in the parser's own messages. The document belongs to
  // this object and lives until the next parse or its end. Null on failure, and then failure() says why.
  xercesc::DOMDocument* parse(const void* bytes, std::size_t size, const char* source_name);
  // The same for a document whose root element must be named `root` (as written, prefix and all): another
  // root is refused at its start tag, before the rest of the document is read.
  xercesc::DOMDocument* parse(const void* bytes, std::size_t size, const char* source_name,
                              const std::u16string& root);

  // The bytes to parse from now on are a text's UTF-8 (a request's), read as UTF-8 whatever encoding the
  // document's declaration names: its characters are taken as sent, and bytes that are not UTF-8 fail the
  // parse. Files (fixtures) keep the encoding they declare.
  void read_as_utf8_text() { utf8_text_ = true; }
  // The bytes to parse from now on are a file the operator gave (an installation's or a site's fixture, which
  // may hold every record of a large installation): bounded by its size and its entities, not by the counts
  // of elements and attributes or the memory bound that keep requests from outside small.
  void read_as_operator_file() { operator_file_ = true; }

  // Why the last parse failed: "line N: message" for a parse error, the parser's message otherwise.
  const std::u16string& failure() const { return failure_; }
  // The system id of the outside resource the last document asked for, when that is why it failed.
  const std::u16string& refused_resource() const { return refused_resource_; }

 private:
  class Handlers;
  class CountedMemory;

  std::unique_ptr<CountedMemory> memory_;
  std::unique_ptr<Handlers> handlers_;
  xercesc::DOMLSParser* parser_ = nullptr;
  std::u16string failure_;
  std::u16string refused_resource_;
  bool utf8_text_ = false;
  bool operator_file_ = false;
};

}  // namespace storecommon

// The change-request stand-in names it in its own namespace.
namespace zrstore {
using storecommon::XmlParserSetup;
}  // namespace zrstore

#endif  // STORECOMMON_XML_PARSER_SETUP_H
