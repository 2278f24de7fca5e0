// XmlResponseWriter: the response document of one XML request, collected as text and sent in the parts of
// the multipart response. Its life:
//   create (writes "xmlStartDocument") -> append ... flush (each flush of collected text is one
//   "xmlContinueDocument" part) -> finish (the last flush, then "xmlEndDocument") -> deleted (finishes).
// The first document call that answers nonzero becomes the writer's status for good and detaches it: from
// then on nothing is sent, every call answers that status, and no "xmlEndDocument" follows.
//
// A document is at most WQWEB_XML_RESPONSE_MAX_BYTES long (default 256 MiB, read when the writer is made):
// nested properties can ask for answers that grow exponentially with the request, and the writer failing
// (1001, too_large) is what stops their evaluation.
#ifndef WQWEB_PROPS_XML_RESPONSE_WRITER_H
#define WQWEB_PROPS_XML_RESPONSE_WRITER_H

#include <string>

class WQW_XmlRpc;

class XmlResponseWriter {
 public:
  // A writer over the operation, after its "xmlStartDocument" part; none (NULL) when that call answered
  // nonzero. The caller deletes it.
  static XmlResponseWriter* create(WQW_XmlRpc* operation);
  ~XmlResponseWriter();
  XmlResponseWriter(const XmlResponseWriter&) = delete;
  XmlResponseWriter& operator=(const XmlResponseWriter&) = delete;

  // Collects text; nothing is sent. Answers the status; 1001 when the document would grow beyond its
  // bound.
  int append(const std::string& text);
  // Sends what was collected as one part, when attached, good and not empty; empties the collected text.
  int flush();
  // Flushes, then writes "xmlEndDocument" when still attached and good; detaches in any case.
  int finish();

  int status() const { return status_; }
  // Whether the writer failed because the document would have grown beyond its bound.
  bool too_large() const { return too_large_; }
  // Fails the document for a text it cannot carry (a character XML 1.0 has no place for): status 1072, the
  // writer detached as for any failed document call. Answers the status.
  int refuse_text();
  bool refused_text() const { return refused_text_; }
  // The number of response elements open.
  int depth() const { return depth_; }
  void raise_depth() { ++depth_; }
  void lower_depth() { --depth_; }

 private:
  explicit XmlResponseWriter(WQW_XmlRpc* operation);

  WQW_XmlRpc* operation_;  // NULL once detached
  std::string buffer_;
  int status_ = 0;
  int depth_ = 0;
  long long written_ = 0;  // bytes sent and collected
  long long max_bytes_;
  bool too_large_ = false;
  bool refused_text_ = false;
};

#endif  // WQWEB_PROPS_XML_RESPONSE_WRITER_H
