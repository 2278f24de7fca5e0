// Kesh::SaxParser::StreamInputSource: a Xerces input source over the caller's narrow input stream.
#ifndef KESHXML_SAX_STREAM_INPUT_SOURCE_H
#define KESHXML_SAX_STREAM_INPUT_SOURCE_H

#include <istream>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include "lib/keshxml/sax_parser.h"

namespace Kesh {

// A Xerces input source over the caller's narrow input stream.
class SaxParser::StreamInputSource : public xercesc::InputSource {
 public:
  class BinStream;

  explicit StreamInputSource(std::istream& stream);

  xercesc::BinInputStream* makeStream() const override;

 private:
  std::istream& m_stream;
};

// Reads the stream at most 1024 bytes at a time. The end of the stream is no error; a stream in the bad state
// raises "Bad read on XML input stream", and a document longer than the parse limit ends the parse.
class SaxParser::StreamInputSource::BinStream : public xercesc::BinInputStream {
 public:
  explicit BinStream(std::istream& stream);

  XMLFilePos curPos() const override;
  XMLSize_t readBytes(XMLByte* const to_fill, const XMLSize_t max_to_read) override;
  const XMLCh* getContentType() const override;

 private:
  std::istream& m_stream;
  XMLFilePos m_count = 0;
};

}  // namespace Kesh

#endif
