/*
 * Runs DomParser over small documents built in the test and compares what it reads, or the exact
 * error it raises, with fixed expectations. Most tests follow one path: a string or a closed
 * XmlDoc goes into a parser, root() triggers the parse, and Elem and Attribute objects walk the
 * result while that parser stays in scope. Failures go through raised(), which turns an exception
 * into a line of text, so a table can hold successes ("none") and errors alike. Expected messages
 * are assembled from tag_text() and the catalog's wording, so a change to a catalog entry shows up
 * here.
 */
#include "lib/keshxml/dom_parser.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lib/keshxml/keshxml_test_support.h"
#include "lib/keshxml/xml_doc.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/keshxml/xmllint_check.h"

namespace Kesh {
namespace {

using namespace test_tags;

// Gives a tag the way the error messages print it, so the expected texts follow the vocabulary
// instead of spelling out namespaces.
std::string tag_text(XmlTag::Id id) { return utf8(XmlTag::lookup(id).to_string()); }

// The document is written by XmlDoc and read back. An independent XML check runs on its bytes
// first, so a failure further down points at the reading side.
TEST(DomParser, NavigatesByTagIdAndNamesAMissingChild) {
  XmlDoc doc(TEAM_COLLECTION);
  doc.add_elem(TEAM_HREF, UString(u"first"));
  doc.add_elem(CTG_ACTION, UString(u"second"));
  doc.close();
  XmllintBatch lint;
  lint.add(doc.byte_array());
  EXPECT_TRUE(lint.check());
  DomParser parser(doc);
  DomParser::Elem root = parser.root();
  root.match(TEAM_COLLECTION);
  EXPECT_EQ(utf8(root.child(CTG_ACTION).data()), "second");
  EXPECT_EQ(utf8(root.child().data()), "first");
  EXPECT_TRUE(root.opt_child(TEAM_NAME).is_nil());
  // Two message ids appear in one text because the operation name is itself a catalog entry:
  // TXLSV0684E fills the first placeholder of TXLSV0678E.
  EXPECT_EQ(raised([&] { root.child(TEAM_NAME); }),
            "state 39: TXLSV0678E Internal Error: TXLSV0684E Elem::child(): Missing required child '" +
                tag_text(TEAM_NAME) + "' under '" + tag_text(TEAM_COLLECTION) + "'.");
}

TEST(DomParser, NavigationMismatches) {
  // The document offers one case of each kind: an attribute on the root, a child with no content
  // and a child with text.
  DomParser parser("<t:collection xmlns:t=\"" + team() + "\" t:name=\"n\"><t:href/><t:comment>c</t:comment>" +
                   "</t:collection>");
  DomParser::Elem root = parser.root();
  DomParser::Elem href = root.child(TEAM_HREF);
  DomParser::Elem comment = root.child(TEAM_COMMENT);
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string raised;
  };
  // The lambdas hold references to root, href and comment, so these must outlive the table. In the
  // attribute case next_attr() passes over the xmlns:t declaration and lands on t:name, which is
  // why the message says it got that tag.
  const Case cases[] = {
      {"element match", [&] { root.match(TEAM_HREF); },
       "state 39: TXLSV0679E Internal Error: TXLSV0685E Elem::match(): Tag Mismatch, expected '" +
           tag_text(TEAM_HREF) + "' got '" + tag_text(TEAM_COLLECTION) + "'."},
      {"attribute match", [&] { root.next_attr().match(WQ_ID); },
       "state 39: TXLSV0679E Internal Error: TXLSV0686E Attribute::match(): Tag Mismatch, expected '" +
           tag_text(WQ_ID) + "' got '" + tag_text(TEAM_NAME) + "'."},
      {"empty expected, content found", [&] { comment.check_is_empty(true); },
       "state 39: TXLSV0677E Internal Error: TXLSV0682E Elem::check_is_empty(): Element '" +
           tag_text(TEAM_COMMENT) + "' is-empty mismatch; expected 1, got 0."},
      {"content expected, empty found", [&] { href.check_is_empty(false); },
       "state 39: TXLSV0677E Internal Error: TXLSV0682E Elem::check_is_empty(): Element '" +
           tag_text(TEAM_HREF) + "' is-empty mismatch; expected 0, got 1."},
      {"first child of an element without children", [&] { href.child(); },
       "state 39: TXLSV0681E Internal Error: TXLSV0684E Elem::child(): Element '" + tag_text(TEAM_HREF) +
           "' has no children."},
      {"matching checks pass",
       [&] {
         root.match(TEAM_COLLECTION);
         href.check_is_empty(true);
         comment.check_is_empty(false);
       },
       "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raised(c.action), c.raised) << c.what;
  }
}

// A root that is not the one expected is refused at its start tag: the rest of the document, however large
// or broken, is never read.
TEST(DomParser, AnExpectedRootIsCheckedBeforeTheRestIsRead) {
  const std::string open = "<t:collection xmlns:t=\"" + team() + "\">";
  std::string rest;
  // Each element takes 9 bytes, so the tail comes to 1,800,000 bytes.
  for (int i = 0; i < 200000; ++i) rest += "<t:href/>";  // more elements than a document may hold
  struct Case {
    const char* what;
    std::string text;
    std::string raised;
  };
  // The second text breaks the element limit and lacks its end tag as well. Had the parser read
  // on, a parse failure (class "runtime") would be expected in place of the tag mismatch (class
  // "state").
  const Case cases[] = {
      {"the expected root", open + "<t:href/></t:collection>", "none"},
      {"another root, then elements beyond the limit and no end",
       "<t:href xmlns:t=\"" + team() + "\">" + rest,
       "state 39: TXLSV0679E Internal Error: TXLSV0685E Elem::match(): Tag Mismatch, expected '" +
           tag_text(TEAM_COLLECTION) + "' got '" + tag_text(TEAM_HREF) + "'."},
  };
  for (const Case& c : cases) {
    DomParser parser(c.text);
    // The inner comparison runs only when root() returns. On a refused root the exception leaves
    // the lambda first, and raised() reports it.
    EXPECT_EQ(raised([&] { EXPECT_EQ(parser.root(TEAM_COLLECTION).tag(), TEAM_COLLECTION); }), c.raised)
        << c.what;
  }
}

// The expected text names the query that meets the nil node, not necessarily the one called:
// match() is reported as tag(), and check_is_empty() as is_empty(). By contrast, child() with a
// tag id reports itself and not opt_child().
TEST(DomParser, NilElementAndAttributeRefuseEveryQuery) {
  DomParser::Elem nil;
  DomParser::Attribute nil_attr;
  struct Case {
    std::function<void()> action;
    std::string raised;
  };
  const std::string elem = "state 39: TXLSV0680E Internal Error: DomParser::Elem::";
  const std::string attr = "state 39: TXLSV0687E Internal Error: DomParser::Attribute::";
  const Case cases[] = {
      {[&] { nil.tag(); }, elem + "tag(): nil element."},
      {[&] { nil.data(); }, elem + "data(): nil element."},
      {[&] { nil.next_child(); }, elem + "next_child(): nil element."},
      {[&] { nil.next_attr(); }, elem + "next_attr(): nil element."},
      {[&] { nil.opt_child(TEAM_HREF); }, elem + "opt_child(): nil element."},
      {[&] { nil.child(); }, elem + "child(): nil element."},
      {[&] { nil.child(TEAM_HREF); }, elem + "child(): nil element."},
      {[&] { nil.match(TEAM_HREF); }, elem + "tag(): nil element."},
      {[&] { nil.is_empty(); }, elem + "is_empty(): nil element."},
      {[&] { nil.check_is_empty(true); }, elem + "is_empty(): nil element."},
      {[&] { nil_attr.tag(); }, attr + "tag(): nil attribute."},
      {[&] { nil_attr.data(); }, attr + "data(): nil attribute."},
      {[&] { nil_attr.match(TEAM_HREF); }, attr + "tag(): nil attribute."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raised(c.action), c.raised);
  }
  // is_nil() is the one question a nil object answers without raising, so callers can test the
  // result of opt_child(), next_child() or next_attr() with it.
  EXPECT_TRUE(nil.is_nil());
  EXPECT_TRUE(nil_attr.is_nil());
}

// Columns count from 1 and mostly point just past the last character consumed: "<a>" ends after 3
// characters, giving column 4, and "<a></b>" fails after the 5 characters "<a></", giving column
// 6. Bytes that are not UTF-8 are reported at 1, 1 even though they follow "<a>".
TEST(DomParser, MalformedDocumentsGiveTheParsersPosition) {
  struct Case {
    std::string text;
    long line;
    long column;
  };
  const Case cases[] = {
      {"<a>", 1, 4},
      {"<a>\n  <b>\n</a>", 3, 3},
      {"<a></b>", 1, 6},
      {"<a b='1' b='2'/>", 1, 17},
      {"<a>&undefined;</a>", 1, 15},
      {"", 1, 1},
      {"text only", 1, 1},
      {"<a/><b/>", 1, 5},
      {"<p:a/>", 1, 7},
      {"<a>\xff\xfe</a>", 1, 1},
  };
  for (const Case& c : cases) {
    DomParser parser(c.text);
    // Only the part up to "msg: " is compared, since the rest is Xerces' own wording. If nothing
    // was raised, substr() just returns the shorter "none" and the comparison fails normally.
    const std::string prefix =
        "runtime 39: TXLSV0675E Xerces SAXParseException: line: " + std::to_string(c.line) +
        ", column: " + std::to_string(c.column) + ", msg: ";
    const std::string outcome = raised([&] { parser.root(); });
    EXPECT_EQ(outcome.substr(0, prefix.size()), prefix) << c.text << " gave " << outcome;
    // Asking again parses afresh and fails the same way.
    EXPECT_EQ(raised([&] { parser.root(); }), outcome);
  }
}

// The text and the comment between the two elements are skipped. The third call returns nil and
// resets the cursor, so the fourth gives t:href again.
TEST(DomParser, ChildrenAreWalkedInOrderAndTheWalkStartsAgain) {
  DomParser parser("<t:collection xmlns:t=\"" + team() +
                   "\"><t:href/>text<!-- note --><t:name/></t:collection>");
  DomParser::Elem root = parser.root();
  EXPECT_EQ(root.next_child().tag(), TEAM_HREF);
  EXPECT_EQ(root.next_child().tag(), TEAM_NAME);
  EXPECT_TRUE(root.next_child().is_nil());
  EXPECT_EQ(root.next_child().tag(), TEAM_HREF);
  // A copy starts its own walk; an assignment carries the walk along.
  DomParser::Elem copy(root);
  EXPECT_EQ(copy.next_child().tag(), TEAM_HREF);
  DomParser::Elem assigned;
  assigned = root;
  // At the time of the assignment root's cursor stood on t:href, and the assigned element
  // continues from there to t:name.
  EXPECT_EQ(assigned.next_child().tag(), TEAM_NAME);
}

// In sorted order the list is a:name, b:action, xmlns:a, xmlns:b. Walking it from the end skips
// both declarations, then gives b:action and finally a:name.
TEST(DomParser, AttributesComeLastFirstWithoutDeclarations) {
  // Xerces keeps an element's attributes sorted by qualified name; these are listed in that order.
  DomParser parser("<a:collection xmlns:a=\"" + team() + "\" a:name=\"first\" xmlns:b=\"" + ctg() +
                   "\" b:action=\"second\"/>");
  DomParser::Elem root = parser.root();
  DomParser::Attribute attr = root.next_attr();
  EXPECT_EQ(attr.tag(), CTG_ACTION);
  EXPECT_EQ(utf8(attr.data()), "second");
  attr = root.next_attr();
  EXPECT_EQ(attr.tag(), TEAM_NAME);
  EXPECT_EQ(utf8(attr.data()), "first");
  EXPECT_TRUE(root.next_attr().is_nil());
  // Unlike next_child(), the attribute walk does not start over after nil: a second call at the
  // end is still nil.
  EXPECT_TRUE(root.next_attr().is_nil());
}

// The pieces are "x", then "<t:href>" for the child element without its text "ignored", then "y",
// the CDATA content "<z>" and the resolved "&". The processing instruction adds nothing.
TEST(DomParser, DataHoldsTextsAndTheNamesOfChildElements) {
  DomParser parser("<t:collection xmlns:t=\"" + team() +
                   "\">x<t:href>ignored</t:href>y<![CDATA[<z>]]>&amp;<?pi?></t:collection>");
  DomParser::Elem root = parser.root();
  EXPECT_EQ(utf8(root.data()), "x<t:href>y<z>&");
  EXPECT_FALSE(root.is_empty());
}

// Two spaces are a text child, so that element is not empty and its data keeps them. A comment
// does not count as content, but a child element does, even one that is itself empty.
TEST(DomParser, EmptinessCountsTextWhiteSpaceAndElements) {
  DomParser parser("<t:collection xmlns:t=\"" + team() + "\"><t:href>  </t:href><t:name><!-- c --></t:name>" +
                   "<t:comment><t:href/></t:comment></t:collection>");
  DomParser::Elem root = parser.root();
  DomParser::Elem blank = root.child(TEAM_HREF);
  EXPECT_FALSE(blank.is_empty());
  EXPECT_EQ(utf8(blank.data()), "  ");
  EXPECT_TRUE(root.child(TEAM_NAME).is_empty());
  EXPECT_FALSE(root.child(TEAM_COMMENT).is_empty());
}

// In the third text the first child has the right local name under the other namespace. It must be
// passed over in favour of the later href, whose own default declaration puts it in the team
// namespace.
TEST(DomParser, ChildrenMatchByNamespaceWhateverThePrefix) {
  const std::string texts[] = {
      "<a:collection xmlns:a=\"" + team() + "\"><a:href>1</a:href></a:collection>",
      "<collection xmlns=\"" + team() + "\"><href>1</href></collection>",
      "<b:collection xmlns:b=\"" + team() + "\" xmlns:w=\"" + ctg() +
          "\"><w:href>wrong namespace</w:href><href xmlns=\"" + team() + "\">1</href></b:collection>",
  };
  for (const std::string& text : texts) {
    DomParser parser(text);
    DomParser::Elem root = parser.root();
    EXPECT_EQ(root.tag(), TEAM_COLLECTION) << text;
    DomParser::Elem href = root.opt_child(TEAM_HREF);
    // Stops the test here on a miss, because data() on a nil element would raise.
    ASSERT_FALSE(href.is_nil()) << text;
    EXPECT_EQ(utf8(href.data()), "1") << text;
  }
}

TEST(DomParser, ClearAndNewTextParseAgain) {
  DomParser parser("<t:href xmlns:t=\"" + team() + "\">one</t:href>");
  EXPECT_EQ(utf8(parser.root().data()), "one");
  parser.clear();
  EXPECT_EQ(utf8(parser.root().data()), "one");
  parser.set_xml_doc_text("<t:name xmlns:t=\"" + team() + "\">two</t:name>");
  EXPECT_EQ(parser.root().tag(), TEAM_NAME);

  // Both copies are made after parser has parsed its text. Each must hold its own text and
  // document, so that replacing the source's text with a broken one leaves them readable.
  DomParser copy(parser);
  DomParser assigned;
  assigned = parser;
  parser.set_xml_doc_text("<broken>");
  EXPECT_EQ(utf8(copy.root().data()), "two");
  EXPECT_EQ(utf8(assigned.root().data()), "two");
  EXPECT_NE(raised([&] { parser.root(); }), "none");
}

TEST(DomParser, AnOpenDocumentCannotBeParsed) {
  XmlDoc doc(TEAM_HREF);
  // The parser is constructed inside the lambda because the constructor itself refuses the open
  // document, before any root() call.
  EXPECT_EQ(raised([&] { DomParser parser(doc); }),
            "state 39: TXLSV0697E XmlDoc::close() hasn't been called.");
}

// A request's XML text is read as the UTF-8 it came in, whatever encoding its declaration names: its
// characters are taken as sent (a euro stays one euro, not three Latin-1 characters), and bytes that are not
// UTF-8 fail the parse; nothing else of them is kept.
TEST(DomParser, ATextIsReadAsItsUtf8WhateverItsDeclarationSays) {
  const std::string open = "<t:href xmlns:t=\"" + team() + "\">";
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // The bytes E2 82 AC are the euro sign in UTF-8. The last case is the strict one: E9 is a valid
  // character in the declared ISO-8859-1, but on its own it is not UTF-8, so the parse must fail.
  const Case cases[] = {
      {"no declaration", open + "\xE2\x82\xAC</t:href>", true},
      {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + open + "\xE2\x82\xAC</t:href>", true},
      {"declared ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + open + "\xE2\x82\xAC</t:href>", true},
      {"declared US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + open + "\xE2\x82\xAC</t:href>",
       true},
      {"a character reference", open + "&#x20AC;</t:href>", true},
      {"bytes that are not UTF-8", open + "x\xFFy</t:href>", false},
      {"a character cut short", open + "\xE2\x82</t:href>", false},
      {"declared ISO-8859-1, not UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + open + "caf\xE9</t:href>", false},
  };
  for (const Case& c : cases) {
    DomParser parser(c.text);
    std::string text;
    // text is assigned only if both root() and data() return, so it stays empty when the parse
    // fails.
    const std::string outcome = raised([&] { text = utf8(parser.root(TEAM_HREF).data()); });
    if (c.taken) {
      EXPECT_EQ(outcome, "none") << c.what;
      EXPECT_EQ(text, "\xE2\x82\xAC") << c.what;
    } else {
      EXPECT_NE(outcome, "none") << c.what;
      EXPECT_EQ(text, "") << c.what;
    }
  }
}

// Long texts are kept in pieces and long CDATA sections beside the document: what an element's data() and its
// copy as a tree give is the text as written all the same, characters of every length across the pieces'
// ends included, line ends normalised; comments and processing instructions are no text.
TEST(DomParser, LongTextsAndSectionsReadBackWhole) {
  // 150,000 units and more: e-acute, the euro sign, a character outside the BMP (a surrogate pair), ASCII.
  std::string text;
  // One round adds 13 bytes but 8 UTF-16 units, so 23,077 rounds give 300,001 bytes and 184,616
  // units.
  while (text.size() < 300000) {
    text += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 x";
  }
  std::string with_crlf = "line one\r\nline two\rline three\n" + text;
  // Both "\r\n" and a lone "\r" must come back as a single "\n".
  std::string normalized = "line one\nline two\nline three\n" + text;
  struct Case {
    const char* what;
    std::string body;
    std::string data;
  };
  const Case cases[] = {
      {"a long text", text, text},
      {"a long text written with references", "&lt;" + text + "&amp;" + text + "&#x1F600;",
       "<" + text + "&" + text + "\xF0\x9F\x98\x80"},
      {"a long CDATA section", "<![CDATA[" + text + "<&]]>", text + "<&"},
      {"a long CDATA section with carriage returns", "<![CDATA[" + with_crlf + "]]>", normalized},
      {"text, sections, comments and instructions",
       "a<!--" + text + "--><![CDATA[" + text + "]]><?pi " + text + "?>b<![CDATA[c]]>" + text,
       "a" + text + "bc" + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DomParser parser("<t:name xmlns:t=\"" + team() + "\">" + c.body + "</t:name>");
    DomParser::Elem root = parser.root();
    EXPECT_EQ(utf8(root.data()), c.data);
    EXPECT_FALSE(root.is_empty());
    // The braces around root matter: with parentheses this line would declare a function. No
    // close() call is needed before the copy is parsed, although the DomParser constructor accepts
    // closed documents only.
    XmlDoc copy(XmlDoc::Elem{root});
    DomParser again(copy);
    EXPECT_EQ(utf8(again.root().data()), c.data);
  }
  // A long comment must not turn into content either: the element still counts as empty.
  DomParser comment_only("<t:name xmlns:t=\"" + team() + "\"><!--" + text + "--><?pi x?></t:name>");
  EXPECT_TRUE(comment_only.root().is_empty());
  EXPECT_EQ(utf8(comment_only.root().data()), "");
}

}  // namespace
}  // namespace Kesh
