#include "lib/keshxml/xml_parse_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/keshxml_test_support.h"
#include "lib/keshxml/sax_parser.h"
#include "lib/keshxml/xml_memory_budget.h"

namespace Kesh {
namespace {

// A TCP listener on a free port of 127.0.0.1 that tells whether anybody tried to connect.
class Listener {
 public:
  Listener() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_fd, 4) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    m_port = ntohs(addr.sin_port);
  }
  ~Listener() {
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  bool contacted() const {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int m_fd = -1;
  unsigned short m_port = 0;
};

// An endless document: a root element followed by comments for ever.
class EndlessBuf : public std::streambuf {
 public:
  EndlessBuf() : m_chunk("<r>") {
    m_chunk.reserve(65536);
    while (m_chunk.size() < 65536 - 16) {
      m_chunk += "<!-- filler -->";
    }
    m_tail = m_chunk.substr(3);
  }

 protected:
  int_type underflow() override {
    std::string& piece = m_first ? m_chunk : m_tail;
    m_first = false;
    setg(&piece[0], &piece[0], &piece[0] + piece.size());
    return traits_type::to_int_type(piece[0]);
  }

 private:
  std::string m_chunk;
  std::string m_tail;
  bool m_first = true;
};

std::string dom_outcome(const std::string& text, std::string* data) {
  DomParser parser(text);
  return raised([&] { *data = utf8(parser.root().data()); });
}

std::string sax_outcome(const std::string& text, std::string* data) {
  std::istringstream stream(text);
  SaxParser parser;
  return raised([&] {
    parser.set_xml_doc_text(stream);
    *data = utf8(parser.root().data());
  });
}

std::string nested(unsigned depth) {
  std::string text;
  for (unsigned i = 0; i < depth; ++i) {
    text += "<e>";
  }
  text += "x";
  for (unsigned i = 0; i < depth; ++i) {
    text += "</e>";
  }
  return text;
}

struct GuardCase {
  const char* what;
  std::string text;
  std::string failure;   // the failure text after the message identifier, empty when the document parses
  std::string dom_data;  // the root's text in either parser when the document parses
  std::string sax_data;
};

// Runs every case through both parsers: a failure gives the DOM parser's parse error with the position and
// the SAX parser's scanner error, each with the same text.
void check_both_parsers(const GuardCase* cases, std::size_t count,
                        const std::string& never_seen = std::string()) {
  for (std::size_t i = 0; i < count; ++i) {
    const GuardCase& c = cases[i];
    std::string dom_data;
    std::string sax_data;
    const std::string dom = dom_outcome(c.text, &dom_data);
    const std::string sax = sax_outcome(c.text, &sax_data);
    if (c.failure.empty()) {
      EXPECT_EQ(dom, "none") << c.what;
      EXPECT_EQ(sax, "none") << c.what;
      EXPECT_EQ(dom_data, c.dom_data) << c.what;
      EXPECT_EQ(sax_data, c.sax_data) << c.what;
    } else {
      const std::string dom_head = "runtime 39: TXLSV0675E Xerces SAXParseException: line: 1, column: ";
      EXPECT_EQ(dom.substr(0, dom_head.size()), dom_head) << c.what << ": " << dom;
      EXPECT_NE(dom.find(", msg: " + c.failure + "."), std::string::npos) << c.what << ": " << dom;
      EXPECT_EQ(sax, "state 39: TXLSV0704E " + c.failure) << c.what;
    }
    if (!never_seen.empty()) {
      EXPECT_EQ(dom_data.find(never_seen), std::string::npos) << c.what;
      EXPECT_EQ(sax_data.find(never_seen), std::string::npos) << c.what;
    }
  }
}

TEST(XmlParseGuard, NothingADocumentNamesIsFetched) {
  char path[] = "/tmp/keshxml-secret-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string marker = "SECRET-MARKER-7d1f";
  ASSERT_EQ(write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
  close(fd);
  const std::string file_url = "file://" + std::string(path);
  Listener listener;

  // Every document type is refused before anything it names or declares is read.
  const std::string refused = XmlParseGuard::document_type_text();
  const GuardCase cases[] = {
      {"external entity from a file", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + file_url + "\">]><r>&e;</r>",
       refused, "", ""},
      {"external entity from the network",
       "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + listener.url("/entity") + "\">]><r>&e;</r>", refused, "", ""},
      {"external parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + listener.url("/param") + "\"> %p;]><r/>", refused, "", ""},
      {"external DTD", "<!DOCTYPE r SYSTEM \"" + listener.url("/dtd") + "\"><r>ok</r>", refused, "", ""},
      {"internal entity", "<!DOCTYPE r [<!ENTITY e \"value\">]><r>&e;</r>", refused, "", ""},
  };
  check_both_parsers(cases, sizeof cases / sizeof cases[0], marker);
  EXPECT_FALSE(listener.contacted());
  std::remove(path);
}

TEST(XmlParseGuard, NestingIsLimited) {
  const GuardCase cases[] = {
      {"nesting at the limit", nested(XmlParseGuard::max_depth), "", "<e>", ""},
      {"nesting beyond the limit", nested(XmlParseGuard::max_depth + 1),
       "element nesting deeper than " + std::to_string(XmlParseGuard::max_depth) + " levels", "", ""},
  };
  check_both_parsers(cases, sizeof cases / sizeof cases[0]);
}

// Empty elements cost the parsers many times their few bytes: their number is limited as the parse goes, and
// so is the number of attributes, each by a setting with a default.
TEST(XmlParseGuard, ElementsAndAttributesAreCounted) {
  const auto many = [](unsigned long count, const char* element) {
    std::string text = "<r>";
    for (unsigned long i = 1; i < count; ++i) text += element;
    return text + "</r>";
  };
  const std::string limit = std::to_string(XmlParseGuard::max_elements);
  const GuardCase defaults[] = {
      {"elements at the limit", many(XmlParseGuard::max_elements, "<e/>"), "", "<e><e>", ""},
      {"elements beyond the limit", many(XmlParseGuard::max_elements + 1, "<e/>"),
       "more than " + limit + " elements", "", ""},
      {"attributes beyond the limit",
       many(XmlParseGuard::max_attributes / 4 + 2, "<e a='1' b='2' c='3' d='4'/>"),
       "more than " + std::to_string(XmlParseGuard::max_attributes) + " attributes", "", ""},
  };
  for (const GuardCase& c : defaults) {
    SCOPED_TRACE(c.what);
    std::string dom_data;
    std::string sax_data;
    const std::string dom = dom_outcome(c.text, &dom_data);
    const std::string sax = sax_outcome(c.text, &sax_data);
    if (c.failure.empty()) {
      EXPECT_EQ(dom, "none");
      EXPECT_EQ(sax, "none");
    } else {
      EXPECT_NE(dom.find(", msg: " + c.failure + "."), std::string::npos) << dom;
      EXPECT_EQ(sax, "state 39: TXLSV0704E " + c.failure);
    }
  }

  setenv("KESHXML_MAX_ELEMENTS", "3", 1);
  setenv("KESHXML_MAX_ATTRIBUTES", "2", 1);
  setenv("KESHXML_MAX_DEPTH", "2", 1);
  const GuardCase settings[] = {
      {"three elements", "<r><e/><e/></r>", "", "<e><e>", ""},
      {"four elements", "<r><e/><e/><e/></r>", "more than 3 elements", "", ""},
      {"two attributes", "<r a='1'><e b='2'/></r>", "", "<e>", ""},
      {"three attributes", "<r a='1'><e b='2' c='3'/></r>", "more than 2 attributes", "", ""},
      {"two levels", "<r><e>x</e></r>", "", "<e>", ""},
      {"three levels", "<r><e><f/></e></r>", "element nesting deeper than 2 levels", "", ""},
  };
  check_both_parsers(settings, sizeof settings / sizeof settings[0]);
  // A setting that is no count from 1 is never read in part nor replaced by its default: the document is
  // refused, the setting named.
  setenv("KESHXML_MAX_ELEMENTS", "0", 1);
  unsetenv("KESHXML_MAX_DEPTH");
  const GuardCase refused[] = {
      {"a setting that is no count", "<r a='1'><e/></r>",
       "the setting KESHXML_MAX_ELEMENTS is not a whole number from 1 to 4294967295", "", ""},
  };
  check_both_parsers(refused, 1);
  setenv("KESHXML_MAX_ELEMENTS", "5", 1);
  setenv("KESHXML_MAX_ATTRIBUTES", "2x", 1);
  const GuardCase refused_in_part[] = {
      {"a count followed by other characters", "<r a='1'><e/></r>",
       "the setting KESHXML_MAX_ATTRIBUTES is not a whole number from 1 to 4294967295", "", ""},
  };
  check_both_parsers(refused_in_part, 1);
  unsetenv("KESHXML_MAX_ELEMENTS");
  unsetenv("KESHXML_MAX_ATTRIBUTES");
}

// Within every count a document can still cost the DOM parser many times its size: the parse ends once the
// parser and its document hold more than the document's budget.
TEST(XmlParseGuard, TheDomParsersMemoryIsBudgeted) {
  setenv("KESHXML_MAX_ELEMENTS", "1000000", 1);
  const auto empty_elements = [](int count) {
    std::string text = "<r>";
    for (int i = 1; i < count; ++i) text += "<e/>";
    return text + "</r>";
  };
  const std::string many = empty_elements(500000);
  std::string data;
  const std::string outcome = dom_outcome(many, &data);
  EXPECT_NE(outcome.find(", msg: document needs more than " +
                         std::to_string(XmlMemoryBudget::for_document(many.size())) + " bytes of memory."),
            std::string::npos)
      << outcome;
  EXPECT_EQ(dom_outcome(empty_elements(50000), &data), "none");
  unsetenv("KESHXML_MAX_ELEMENTS");
}

// No document declares an entity: its document type is refused at the declaration's name, before the first
// declaration, so nothing it declares is read, let alone expanded.
TEST(XmlParseGuard, DocumentTypesAreRefusedBeforeTheyDeclareAnything) {
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) {
      laughs += "&l" + std::to_string(i - 1) + ";";
    }
    laughs += "\">";
  }
  laughs += "]><r>&l9;</r>";

  // Few expansions, each of a long text, inside one attribute value: Xerces builds the whole value before the
  // element's start is reported.
  std::string growth = "<!DOCTYPE r [<!ENTITY big \"" + std::string(200000, 'a') + "\">]><r a=\"";
  for (int i = 0; i < 999; ++i) {
    growth += "&big;";
  }
  growth += "\"/>";

  const GuardCase cases[] = {
      {"entity expansions without end", laughs, XmlParseGuard::document_type_text(), "", ""},
      {"an attribute value grown by entities", growth, XmlParseGuard::document_type_text(), "", ""},
  };
  check_both_parsers(cases, sizeof cases / sizeof cases[0]);
  std::string data;
  EXPECT_EQ(dom_outcome(growth, &data),
            "runtime 39: TXLSV0675E Xerces SAXParseException: line: 1, column: 13, msg: " +
                XmlParseGuard::document_type_text() + ".");
}

TEST(XmlParseGuard, OversizedDocumentsAreRefused) {
  std::string huge = "<r>";
  huge.append(XmlParseGuard::max_document_size, ' ');
  huge += "</r>";
  DomParser dom(huge);
  EXPECT_EQ(
      raised([&] { dom.root(); }),
      "runtime 39: TXLSV0675E Xerces SAXParseException: line: 0, column: 0, msg: document larger than " +
          std::to_string(XmlParseGuard::max_document_size) + " bytes.");

  EndlessBuf endless;
  std::istream stream(&endless);
  SaxParser sax(stream);
  EXPECT_EQ(raised([&] { sax.root().data(); }), "state 39: TXLSV0704E document larger than " +
                                                    std::to_string(XmlParseGuard::max_document_size) +
                                                    " bytes");
}

}  // namespace
}  // namespace Kesh
