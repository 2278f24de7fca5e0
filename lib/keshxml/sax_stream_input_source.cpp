/*
 * Feeds Xerces from an input stream the caller owns. makeStream() gives the parser a new BinStream
 * over that same stream, so all of them share one read position, while each keeps its own count of
 * the bytes it delivered. Read failures and oversized documents are raised from readBytes().
 */
#include "lib/keshxml/sax_stream_input_source.h"

#include <algorithm>

#include "lib/keshxml/keshxml_catalog.h"
#include "lib/keshxml/xml_parse_guard.h"
#include "lib/pellutil/runtime_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {
namespace {

using Arg = UMessage::Arg;

const XMLSize_t k_read_chunk = 1024;

}  // namespace

SaxParser::StreamInputSource::StreamInputSource(std::istream& stream) : m_stream(stream) {}

xercesc::BinInputStream* SaxParser::StreamInputSource::makeStream() const { return new BinStream(m_stream); }

SaxParser::StreamInputSource::BinStream::BinStream(std::istream& stream) : m_stream(stream) {}

XMLFilePos SaxParser::StreamInputSource::BinStream::curPos() const {
  // Seeking by 0 only asks for the current read position; a buffer that cannot seek answers -1,
  // and the count of delivered bytes is used instead.
  const std::streamoff pos = m_stream.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  return pos < 0 ? m_count : static_cast<XMLFilePos>(pos);
}

XMLSize_t SaxParser::StreamInputSource::BinStream::readBytes(XMLByte* const to_fill,
                                                             const XMLSize_t max_to_read) {
  if (m_stream.bad()) {
    RuntimeException::raise(UMessage(keshxml_catalog, KESHXML_MSG_BAD_STREAM_READ, Arg::nil, Arg::nil));
  }
  // A short read at the end sets eof and fail but not bad, so gcount() still gives the remainder;
  // the next call returns 0, which Xerces takes as the end of input.
  m_stream.read(reinterpret_cast<char*>(to_fill),
                static_cast<std::streamsize>(std::min(max_to_read, k_read_chunk)));
  const XMLSize_t count = static_cast<XMLSize_t>(m_stream.gcount());
  if (m_stream.bad()) {
    RuntimeException::raise(UMessage(keshxml_catalog, KESHXML_MSG_BAD_STREAM_READ, Arg::nil, Arg::nil));
  }
  m_count += count;
  if (m_count > XmlParseGuard::max_document_size) {
    StateException::raise(UMessage(keshxml_catalog, KESHXML_MSG_SAX_SCANNER_ERROR,
                                   Arg(XmlParseGuard::oversized_input_text()), Arg::nil));
  }
  return count;
}

const XMLCh* SaxParser::StreamInputSource::BinStream::getContentType() const { return nullptr; }

}  // namespace Kesh
