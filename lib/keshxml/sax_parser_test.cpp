/*
 * Drives the progressive parser with streams of known content and compares the results with the
 * DOM parser, with byte counts and with exact error texts. TrickleBuf limits how much each refill
 * hands over and reports how much was taken, which shows how far a query has read; FailingBuf
 * breaks off after its text. raised() gives the error of an action as text, or none when nothing
 * was raised, so many checks are plain string comparisons. Each stream outlives the handles that
 * may still read from it.
 */
#include "lib/keshxml/sax_parser.h"

#include <functional>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/keshxml_test_support.h"
#include "lib/keshxml/xml_doc.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/keshxml/xmllint_check.h"

namespace Kesh {
namespace {

using namespace test_tags;

// Hands out a text a few bytes at a time, as a network stream would, and counts what has been taken.
class TrickleBuf : public std::streambuf {
 public:
  TrickleBuf(std::string text, std::size_t piece) : m_text(std::move(text)), m_piece(piece) {}

  std::size_t taken() const { return m_pos; }

 protected:
  int_type underflow() override {
    if (m_pos >= m_text.size()) {
      return traits_type::eof();
    }
    const std::size_t n = std::min(m_piece, m_text.size() - m_pos);
    char* begin = &m_text[m_pos];
    setg(begin, begin, begin + n);
    // Counted when a piece is handed over, so taken() may run ahead of what has been consumed by
    // up to one piece.
    m_pos += n;
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string m_text;
  std::size_t m_piece;
  std::size_t m_pos = 0;
};

// A stream that delivers a prefix and then fails: reading past it puts the stream in the bad state.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(std::string prefix) : m_text(std::move(prefix)) {}

 protected:
  int_type underflow() override {
    if (m_done) {
      throw std::runtime_error("device failure");
    }
    m_done = true;
    // The whole prefix goes out in one refill. It must hold at least one character, since the
    // first is returned as readable.
    setg(&m_text[0], &m_text[0], &m_text[0] + m_text.size());
    return traits_type::to_int_type(m_text[0]);
  }

 private:
  std::string m_text;
  bool m_done = false;
};

// Where the stream is cut must not show in the result: each text is read in four piece sizes, and
// the tree is compared with the DOM parser's both as elements and as written text.
TEST(SaxParser, StreamInSmallPiecesGivesTheSameTreeAsDom) {
  XmlDoc written(TEAM_COLLECTION);
  written.add_attr(TEAM_NAME, UString(u"root"));
  for (int i = 0; i < 40; ++i) {
    written.push_elem(CTG_ACTION);
    written.add_attr(WQ_ID, static_cast<long>(i));
    // The text runs from 3 characters for i = 0 to 42 for i = 39, with an ampersand and a
    // less-than sign that must survive escaping.
    written.add_elem(TEAM_HREF, UString(u"h&<" + std::u16string(static_cast<std::size_t>(i), u'x')));
    written.add_elem_CDATA(TEAM_COMMENT, UString(u"<cdata>"));
    written.pop_elem(CTG_ACTION);
  }
  written.close();
  XmllintBatch lint;
  lint.add(written.byte_array());
  EXPECT_TRUE(lint.check());
  const std::string texts[] = {
      written.byte_array(),
      "<t:collection xmlns:t=\"" + team() + "\"><t:href>a</t:href><t:href>b</t:href><t:name/></t:collection>",
      "<?xml version=\"1.0\"?>\n<!-- lead -->\n<t:collection xmlns:t=\"" + team() +
          "\">\n  <t:href>caf\xc3\xa9</t:href>\n  <c:action xmlns:c=\"" + ctg() +
          "\">  </c:action>\n</t:collection>",
      "<t:href xmlns:t=\"" + team() + "\"/>",
  };
  for (const std::string& text : texts) {
    DomParser dom(text);
    const XmlDoc::Elem from_dom(dom.root());
    // Pieces of one byte also split the two bytes of the accented letter and every tag.
    for (std::size_t piece : {1u, 3u, 7u, 1000u}) {
      TrickleBuf buf(text, piece);
      std::istream stream(&buf);
      SaxParser sax(stream);
      const XmlDoc::Elem from_sax(sax.root());
      EXPECT_TRUE(from_sax == from_dom) << "pieces of " << piece << ": " << utf8(from_sax.str());
      EXPECT_EQ(utf8(from_sax.str()), utf8(from_dom.str()));
    }
  }
}

TEST(SaxParser, ReadsOnlyAsFarAsNavigationNeeds) {
  std::string text = "<t:collection xmlns:t=\"" + team() + "\"><t:name>first</t:name>";
  // 20000 entries of 17 characters plus 1 to 5 digits make about 429,000 bytes, so a tenth is far
  // more than the start of the document needs.
  for (int i = 0; i < 20000; ++i) {
    text += "<t:href>" + std::to_string(i) + "</t:href>";
  }
  text += "</t:collection>";
  TrickleBuf buf(text, 512);
  std::istream stream(&buf);
  SaxParser sax(stream);
  SaxParser::Elem root = sax.root();
  SaxParser::Elem name = root.next_child();
  EXPECT_EQ(utf8(name.data()), "first");
  EXPECT_LT(buf.taken(), text.size() / 10);
  // Asking the root for its text reads the whole document.
  EXPECT_EQ(utf8(root.data()), "");
  EXPECT_GT(buf.taken(), text.size() - 2048);
}

// A root that closes itself is complete once its start tag is read, so none of these queries steps
// the parser. child() has to come before next_child(), which would make it raise.
TEST(SaxParser, EmptyRootIsClosedAndEmpty) {
  std::istringstream stream("<t:href xmlns:t=\"" + team() + "\" t:name=\"n\"/>");
  SaxParser sax(stream);
  SaxParser::Elem root = sax.root();
  EXPECT_TRUE(root.is_empty());
  EXPECT_TRUE(root.child().is_nil());
  EXPECT_TRUE(root.next_child().is_nil());
  EXPECT_EQ(utf8(root.data()), "");
  EXPECT_EQ(utf8(root.next_attr().data()), "n");
}

TEST(SaxParser, ChildrenAreConsumedForwardOnly) {
  std::istringstream stream("<t:collection xmlns:t=\"" + team() +
                            "\">x<t:href>1</t:href><t:name>2</t:name>y</t:collection>");
  SaxParser sax(stream);
  SaxParser::Elem root = sax.root();
  // child() and opt_child() leave the queue as it is: finding the second child here does not take
  // the first from next_child().
  EXPECT_EQ(root.child().tag(), TEAM_HREF);
  EXPECT_EQ(root.opt_child(TEAM_NAME).tag(), TEAM_NAME);
  EXPECT_EQ(root.child(TEAM_HREF).tag(), TEAM_HREF);
  EXPECT_EQ(root.next_child().tag(), TEAM_HREF);
  EXPECT_EQ(root.next_child().tag(), TEAM_NAME);
  EXPECT_TRUE(root.next_child().is_nil());
  // The refusal does not depend on whether children are left; the first next_child() already
  // caused it.
  EXPECT_EQ(raised([&] { root.child(); }),
            "state 39: TXLSV0703E SaxParser::Elem::child() illegally called after call to next_child");
  EXPECT_EQ(raised([&] { root.opt_child(TEAM_HREF); }),
            "state 39: TXLSV0702E SaxParser::Elem::opt_child() illegally called after call to next_child");
  // child() with a tag goes through opt_child(), so the error names that method.
  EXPECT_EQ(raised([&] { root.child(TEAM_HREF); }),
            "state 39: TXLSV0702E SaxParser::Elem::opt_child() illegally called after call to next_child");
  // The element's own text, without anything of its children.
  EXPECT_EQ(utf8(root.data()), "xy");
}

TEST(SaxParser, MissingChildAndMismatches) {
  std::istringstream stream("<t:collection xmlns:t=\"" + team() + "\"><t:href/><t:comment>c</t:comment>" +
                            "</t:collection>");
  SaxParser sax(stream);
  SaxParser::Elem root = sax.root();
  const std::string collection = utf8(XmlTag::lookup(TEAM_COLLECTION).to_string());
  const std::string name = utf8(XmlTag::lookup(TEAM_NAME).to_string());
  const std::string comment = utf8(XmlTag::lookup(TEAM_COMMENT).to_string());
  // opt_child() reports a missing child with a nil handle, while child() with the same tag raises.
  // The search has to read to the root's end tag before it can tell.
  EXPECT_TRUE(root.opt_child(TEAM_NAME).is_nil());
  EXPECT_EQ(raised([&] { root.child(TEAM_NAME); }),
            "state 39: TXLSV0678E Internal Error: TXLSV0684E Elem::child(): Missing required child '" + name +
                "' under '" + collection + "'.");
  EXPECT_EQ(raised([&] { root.match(TEAM_NAME); }),
            "state 39: TXLSV0679E Internal Error: TXLSV0685E Elem::match(): Tag Mismatch, expected '" + name +
                "' got '" + collection + "'.");
  EXPECT_EQ(raised([&] { root.child(TEAM_COMMENT).check_is_empty(true); }),
            "state 39: TXLSV0677E Internal Error: TXLSV0682E Elem::check_is_empty(): Element '" + comment +
                "' is-empty mismatch; expected 1, got 0.");
  EXPECT_EQ(raised([&] { root.child(TEAM_HREF).check_is_empty(true); }), "none");
}

// Six attributes are written. The two namespace declarations are not recorded, and next_attr()
// works from the back: plain and t:not-in-the-vocabulary are dropped, then c:action and t:name are
// returned.
TEST(SaxParser, AttributesComeLastFirstAndOnlyFromTheVocabulary) {
  std::istringstream stream("<t:href xmlns:t=\"" + team() + "\" t:name=\"first\" xmlns:c=\"" + ctg() +
                            "\" c:action=\"second\" t:not-in-the-vocabulary=\"x\" plain=\"y\"/>");
  SaxParser sax(stream);
  SaxParser::Elem root = sax.root();
  SaxParser::Attribute attr = root.next_attr();
  EXPECT_EQ(attr.tag(), CTG_ACTION);
  EXPECT_EQ(utf8(attr.data()), "second");
  attr = root.next_attr();
  attr.match(TEAM_NAME);
  EXPECT_EQ(utf8(attr.data()), "first");
  EXPECT_TRUE(root.next_attr().is_nil());
  EXPECT_EQ(raised([&] { attr.match(CTG_ACTION); }),
            "state 39: TXLSV0679E Internal Error: TXLSV0686E Attribute::match(): Tag Mismatch, expected '" +
                utf8(XmlTag::lookup(CTG_ACTION).to_string()) + "' got '" +
                utf8(XmlTag::lookup(TEAM_NAME).to_string()) + "'.");
}

TEST(SaxParser, NilHandlesRefuseEveryQuery) {
  SaxParser::Elem nil;
  SaxParser::Attribute nil_attr;
  const std::string elem = "state 39: TXLSV0680E Internal Error: SaxParser::Elem::";
  const std::string attr = "state 39: TXLSV0687E Internal Error: SaxParser::Attribute::";
  struct Case {
    std::function<void()> action;
    std::string raised;
  };
  // match() and check_is_empty() have no nil check of their own; the errors name tag() and
  // is_empty(), which they call first.
  const Case cases[] = {
      {[&] { nil.tag(); }, elem + "tag(): nil element."},
      {[&] { nil.data(); }, elem + "data(): nil element."},
      {[&] { nil.is_empty(); }, elem + "is_empty(): nil element."},
      {[&] { nil.next_child(); }, elem + "next_child(): nil element."},
      {[&] { nil.next_attr(); }, elem + "next_attr(): nil element."},
      {[&] { nil.child(); }, elem + "child(): nil element."},
      {[&] { nil.child(TEAM_HREF); }, elem + "child(): nil element."},
      {[&] { nil.opt_child(TEAM_HREF); }, elem + "opt_child(): nil element."},
      {[&] { nil.match(TEAM_HREF); }, elem + "tag(): nil element."},
      {[&] { nil.check_is_empty(true); }, elem + "is_empty(): nil element."},
      {[&] { nil_attr.tag(); }, attr + "tag(): nil attribute."},
      {[&] { nil_attr.data(); }, attr + "data(): nil attribute."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raised(c.action), c.raised);
  }
}

TEST(SaxParser, MalformedDocumentsRaiseTheScannersText) {
  struct Case {
    std::string text;
    std::string raised;  // while finding the root, or else while reading the root's text
  };
  const std::string scanner = "state 39: TXLSV0704E ";
  const Case cases[] = {
      {"", scanner + "invalid document structure"},
      {"text only", scanner + "invalid document structure"},
      {"<a b='1' b='2'/>", scanner + "attribute 'b' is already specified for element 'a'"},
      {"<a>", scanner + "input ended before all started tags were ended; last tag started is 'a'"},
      {"<a></b>", scanner + "expected end of tag 'a'"},
      {"<a><b>&undefined;</b></a>", scanner + "entity 'undefined' not found"},
  };
  for (const Case& c : cases) {
    std::istringstream stream(c.text);
    // Starting with an empty parser keeps two phases apart. An error before the root's start tag
    // is complete comes out of set_xml_doc_text(); one further on, such as the missing end tag of
    // a lone start tag, comes out of data().
    SaxParser sax;
    std::string outcome = raised([&] { sax.set_xml_doc_text(stream); });
    if (outcome == "none") {
      SaxParser::Elem root = sax.root();
      outcome = raised([&] { root.data(); });
      // Once the scan has failed nothing more is read.
      EXPECT_EQ(raised([&] { root.data(); }), "state 39: TXLSV0701E Not valid XML stream") << c.text;
    }
    EXPECT_EQ(outcome, c.raised) << c.text;
  }
}

TEST(SaxParser, BadStreamIsABadRead) {
  FailingBuf buf("<t:collection xmlns:t=\"" + team() + "\"><t:href>");
  std::istream stream(&buf);
  SaxParser sax;
  // Loading and reading sit in one action, since the failure can show in either, depending on how
  // far the scanner reads ahead of the tags.
  std::string outcome = raised([&] {
    sax.set_xml_doc_text(&stream);
    sax.root().data();
  });
  EXPECT_EQ(outcome, "runtime 39: TXLSV0700E Bad read on XML input stream");
  EXPECT_EQ(raised([&] { SaxParser none(static_cast<std::istream*>(nullptr)); }),
            "runtime 39: TXLSV0700E Bad read on XML input stream");
}

TEST(SaxParser, CopiesShareOneParseAndHandlesOutliveTheParser) {
  std::istringstream stream("<t:collection xmlns:t=\"" + team() +
                            "\"><t:href>1</t:href><t:href>2</t:href></t:collection>");
  // Declared outside the block so that it outlives all three parsers. Its record holds the parse,
  // and the stream stays alive outside too.
  SaxParser::Elem root;
  {
    SaxParser sax(stream);
    SaxParser copy(sax);
    SaxParser assigned;
    assigned = copy;
    // Taken through copy, but removed from the one shared record, so the handle from assigned goes
    // on with the second child.
    EXPECT_EQ(copy.root().next_child().tag(), TEAM_HREF);
    root = assigned.root();
    sax.clear();
  }
  EXPECT_EQ(utf8(root.next_child().data()), "2");
  EXPECT_TRUE(root.next_child().is_nil());
}

}  // namespace
}  // namespace Kesh
