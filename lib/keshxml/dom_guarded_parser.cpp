#include "lib/keshxml/dom_guarded_parser.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <memory>

#include <xercesc/dom/DOMCharacterData.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "lib/keshxml/xml_text.h"

namespace Kesh {

namespace {

// The units of text the scanner hands on at once, and the most a text node is grown to by appending: a
// longer text goes into further nodes. The DOM grows a node by copying it and keeps every old copy until
// the document goes, and the scanner would otherwise gather a whole text before handing it on. CDATA
// sections this long are kept beside the document.
constexpr XMLSize_t k_text_piece = 64 * 1024;

// The scanner's pooled buffers (the text of a comment, a CDATA section, an attribute value, a name) grow by
// doubling; these many of them are capped for a parse at the document's own length, which no text of a
// document without entities can pass, so that none takes twice the room its text needs.
constexpr int k_capped_buffers = 8;

// The user data of an empty CDATA node that stands for a long section.
const XMLCh k_long_text_key[] = u"kesh-long-text";

// The pooled buffers of a scanner, which it keeps to itself.
struct ScannerBuffers : xercesc::XMLScanner {
  static xercesc::XMLBufferMgr& of(xercesc::XMLScanner& scanner) {
    return scanner.*(&ScannerBuffers::fBufMgr);
  }
};

}  // namespace

// A long CDATA section's text in UTF-8, its bytes right after this header, in one block of the parser's
// memory, which releases it when the parser goes.
struct DomGuardedParser::LongText {
  std::size_t bytes;
  std::size_t units;
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};

DomGuardedParser::DomGuardedParser() : XercesDOMParser(nullptr, &memory) {
  XmlParseGuard::configure(*this);
  // Internal entities are expanded into the text, so data() sees the whole character content.
  setCreateEntityReferenceNodes(false);
  setCreateCommentNodes(false);
  getScanner()->setInputBufferSize(k_text_piece);
}

void DomGuardedParser::parse_within(const xercesc::InputSource& source, std::size_t size,
                                    std::size_t budget) {
  struct Unlimit {
    XmlMemoryBudget& memory;
    ~Unlimit() { memory.unlimit(); }
  } unlimit{memory};
  m_budget = budget;
  xercesc::XMLBufferMgr& buffers = ScannerBuffers::of(*getScanner());
  xercesc::XMLBuffer* capped[k_capped_buffers];
  for (xercesc::XMLBuffer*& buffer : capped) {
    buffer = &buffers.bidOnBuffer();
    buffer->setFullHandler(this, size + 1);
  }
  for (xercesc::XMLBuffer* buffer : capped) {
    buffers.releaseBuffer(*buffer);
  }
  parse(source);
}

// A capped buffer never fills: a text longer than its document could only come from an entity, and no
// document declares one. Should it fill, the parse fails.
bool DomGuardedParser::bufferFull(xercesc::XMLBuffer&) { return false; }

void DomGuardedParser::fail(const std::string& text) {
  const std::u16string message = xml_from_ascii(text);
  // The exception's text is never charged to the document: the parse may be failing for want of memory.
  throw xercesc::SAXParseException(message.c_str(), *getScanner()->getLocator(),
                                   xercesc::XMLPlatformUtils::fgMemoryManager);
}

void DomGuardedParser::startDocument() {
  m_guard.reset();
  m_root_refused = false;
  // The scanner has set itself up for the document: what it takes from here on is the document's, and it
  // can tell where it is in the document until its end.
  memory.limit(m_budget);
  memory.locate_with(getScanner()->getLocator());
  XercesDOMParser::startDocument();
}

void DomGuardedParser::endDocument() {
  memory.locate_with(nullptr);
  XercesDOMParser::endDocument();
}

void DomGuardedParser::doctypeDecl(const xercesc::DTDElementDecl&, const XMLCh* const, const XMLCh* const,
                                   const bool, const bool) {
  fail(XmlParseGuard::document_type_text());
}

void DomGuardedParser::startElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                                    const XMLCh* const prefix,
                                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                                    const XMLSize_t attr_count, const bool is_empty, const bool is_root) {
  if (is_root && m_expected_root != XmlTag::Id(0)) {
    const XmlTag::Id actual = XmlTag::lookup(xml_to_ustring(getScanner()->getURIText(uri_id)),
                                             xml_to_ustring(elem_decl.getBaseName()))
                                  .id();
    if (actual != m_expected_root) {
      m_root_refused = true;
      m_root_found = actual;
      fail("the root element is not the one expected");
    }
  }
  const std::string failure = m_guard.start_element(attrs, attr_count, is_empty);
  if (!failure.empty()) {
    fail(failure);
  }
  XercesDOMParser::startElement(elem_decl, uri_id, prefix, attrs, attr_count, is_empty, is_root);
}

void DomGuardedParser::endElement(const xercesc::XMLElementDecl& elem_decl, const unsigned int uri_id,
                                  const bool is_root, const XMLCh* const prefix) {
  m_guard.end_element();
  XercesDOMParser::endElement(elem_decl, uri_id, is_root, prefix);
}

void DomGuardedParser::docCharacters(const XMLCh* const chars, const XMLSize_t length,
                                     const bool cdata_section) {
  const std::string failure = m_guard.characters(length);
  if (!failure.empty()) {
    fail(failure);
  }
  if (cdata_section && length >= k_text_piece && fWithinElement) {
    keep_long_cdata(chars, length);
    return;
  }
  if (!cdata_section && fCurrentNode != nullptr &&
      fCurrentNode->getNodeType() == xercesc::DOMNode::TEXT_NODE &&
      static_cast<const xercesc::DOMCharacterData*>(fCurrentNode)->getLength() >= k_text_piece) {
    fCurrentNode = fCurrentParent;
  }
  XercesDOMParser::docCharacters(chars, length, cdata_section);
}

void DomGuardedParser::keep_long_cdata(const XMLCh* chars, XMLSize_t length) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, chars, static_cast<int32_t>(length), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    fail("a CDATA section that is not Unicode");
  }
  LongText* text =
      static_cast<LongText*>(memory.allocate(sizeof(LongText) + static_cast<std::size_t>(bytes)));
  text->bytes = static_cast<std::size_t>(bytes);
  text->units = length;
  status = U_ZERO_ERROR;
  u_strToUTF8(reinterpret_cast<char*>(text + 1), bytes, nullptr, chars, static_cast<int32_t>(length),
              &status);
  XercesDOMParser::docCharacters(u"", 0, true);
  fCurrentNode->setUserData(k_long_text_key, text, nullptr);
}

void DomGuardedParser::docPI(const XMLCh* const, const XMLCh* const) {}

std::size_t DomGuardedParser::text_length(const xercesc::DOMNode* node) {
  if (const auto* text = static_cast<const LongText*>(node->getUserData(k_long_text_key))) {
    return text->units;
  }
  return static_cast<const xercesc::DOMCharacterData*>(node)->getLength();
}

void DomGuardedParser::append_text(const xercesc::DOMNode* node, UString& out) {
  const auto* text = static_cast<const LongText*>(node->getUserData(k_long_text_key));
  if (text == nullptr) {
    out.append(node->getNodeValue());
    return;
  }
  // Decoded piece by piece, each ending on a whole character, so that no second copy of the text is made.
  std::unique_ptr<UChar[]> units(new UChar[k_text_piece + 1]);
  std::size_t at = 0;
  while (at < text->bytes) {
    std::size_t end = std::min(text->bytes, at + k_text_piece);
    while (end < text->bytes && (static_cast<unsigned char>(text->text()[end]) & 0xC0) == 0x80) {
      --end;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = 0;
    u_strFromUTF8(units.get(), k_text_piece + 1, &count, text->text() + at, static_cast<int32_t>(end - at),
                  &status);
    units[static_cast<std::size_t>(count)] = 0;
    out.append(units.get());
    at = end;
  }
}

}  // namespace Kesh
