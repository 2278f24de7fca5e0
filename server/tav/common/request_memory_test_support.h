// What a request costs a server, read from outside: the server's peak resident size, set back to its resident
// size before a call and read after it; and the XML documents that cost a parser most for their size.
#ifndef TAVCOMMON_REQUEST_MEMORY_TEST_SUPPORT_H
#define TAVCOMMON_REQUEST_MEMORY_TEST_SUPPORT_H

#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/process_resources.h"

namespace tavcommon_test {

// The rise of a process's peak resident size from the moment it is made: the peak is set back to the
// resident size then (/proc/<pid>/clear_refs).
class PeakRise {
 public:
  explicit PeakRise(pid_t pid) : pid_(pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    reset_ = static_cast<bool>(clear);
    const long resident = resources_of(pid).resident_kib;
    before_ = resident >= 0 ? resident * 1024LL : -1;
  }
  // The rise so far in bytes; -1 when the peak could not be set back or read.
  long long bytes() const {
    const long peak = resources_of(pid_).peak_kib;
    return reset_ && before_ >= 0 && peak >= 0 ? peak * 1024LL - before_ : -1;
  }
  // The resident size now over the one at the start, in bytes: what the process kept; -1 when unread.
  long long kept() const {
    const long resident = resources_of(pid_).resident_kib;
    return before_ >= 0 && resident >= 0 ? resident * 1024LL - before_ : -1;
  }

 private:
  pid_t pid_;
  bool reset_ = false;
  long long before_ = -1;
};

// The shape of an XML request document: its root's name stands in the text as %ROOT%; `shape` goes around
// the request's own content, which stands in it as %CONTENT%.
struct XmlShape {
  const char* what;
  std::string text;
};

// Documents of about 33 kB that cost the old parser hundreds of times their size: an internal entity of
// 30,000 characters referenced 999 times in one attribute value, and in a text.
inline std::vector<XmlShape> entity_shapes() {
  const std::string head = "<!DOCTYPE %ROOT% [<!ENTITY e \"" + std::string(30000, 'y') + "\">]>";
  std::string references;
  for (int i = 0; i < 999; ++i) references += "&e;";
  return {{"entity references in one attribute", head + "%OPEN% a=\"" + references + "\">%CONTENT%%CLOSE%"},
          {"entity references in a text", head + "%OPEN%><x>" + references + "</x>%CONTENT%%CLOSE%"}};
}

// Documents of `size` bytes or more of one long text, comment or CDATA section.
inline std::vector<XmlShape> long_shapes(std::size_t size) {
  const std::string filler(size, 'x');
  return {{"a long text", "%OPEN%><x>" + filler + "</x>%CONTENT%%CLOSE%"},
          {"a long comment", "%OPEN%><!--" + filler + "-->%CONTENT%%CLOSE%"},
          {"a long CDATA section", "%OPEN%><x><![CDATA[" + filler + "]]></x>%CONTENT%%CLOSE%"}};
}

// A shape's document: `open` is the root's start tag without its ">", `content` the request's own children
// and `close` the root's end tag.
inline std::string xml_document(const XmlShape& shape, const std::string& root, const std::string& open,
                                const std::string& content, const std::string& close) {
  std::string text = shape.text;
  const std::pair<const char*, const std::string*> fields[] = {
      {"%ROOT%", &root}, {"%OPEN%", &open}, {"%CONTENT%", &content}, {"%CLOSE%", &close}};
  for (const auto& field : fields) {
    const std::size_t at = text.find(field.first);
    if (at != std::string::npos) text.replace(at, std::string(field.first).size(), *field.second);
  }
  return text;
}

}  // namespace tavcommon_test

#endif
