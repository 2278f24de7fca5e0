/*
 * Checks the exact text an XmlDoc writes, the errors it raises and the way its state survives
 * partial output, copying and refused calls. A typical test adds elements and attributes, calls
 * close(), since the finished text can be had only then, and passes the document to closed(),
 * which compares the two output forms and queues the text for xmllint. The queue belongs to the
 * fixture and is checked once, when the test ends. Several tests also read the document back
 * through DomParser, so that a text which is well formed but means something else fails too.
 */
#include "lib/keshxml/xml_doc.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/keshxml_test_support.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/keshxml/xmllint_check.h"

namespace Kesh {
namespace {

using namespace test_tags;

// What the expected texts begin with, except where a comment was added to a document not yet
// started or the markup of a single tree is taken.
const char k_decl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Expected texts take their URIs from the tag table through this, so they depend on the order of
// declarations but not on how a URI is spelled.
std::string uri(XmlTag::NsId ns) { return utf8(XmlTag::ns_URI(ns)); }

const XmlTag::NsId NS_WQ = XmlTag::NS_WQ;
const XmlTag::NsId NS_ZR = XmlTag::NS_ZR;
const XmlTag::NsId NS_CTG = XmlTag::NS_CTG;
const XmlTag::NsId NS_TEAM = XmlTag::NS_TEAM;

// Every document a test here writes is also handed to xmllint.
class XmlDocTest : public ::testing::Test {
 protected:
  // The document must be closed already, or str() raises. The UTF-16 text converted to UTF-8 must
  // equal byte_array(). A mismatch is recorded without ending the test, and the text still goes to
  // xmllint and back to the caller.
  std::string closed(XmlDoc& doc) {
    std::string text = utf8(doc.str());
    EXPECT_EQ(text, doc.byte_array());
    lint.add(text);
    return text;
  }

  // Runs after the test body even when an ASSERT ended that early, so documents queued up to that
  // point are still checked.
  void TearDown() override { EXPECT_TRUE(lint.check()); }

  // Googletest builds a new fixture for each test, so a batch holds the documents of one test and
  // a failed check points to that test.
  XmllintBatch lint;
};

TEST_F(XmlDocTest, RootAndInnerNamespacesAreDeclaredInTheRootStartTag) {
  XmlDoc doc(TEAM_COLLECTION);
  doc.add_elem(TEAM_HREF, u"x");
  // The call operator writes an empty element. Its namespace first appears after the root was
  // opened, so the root start tag must stay open to new declarations until text is handed out.
  doc(CTG_ACTION);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) +
                             "\" xmlns:N2=\"" + uri(NS_CTG) +
                             "\"><N1:href>x</N1:href><N2:action/></N1:collection>");
}

TEST_F(XmlDocTest, NamespacesFirstUsedByInnerElementsAreDeclaredInUriOrder) {
  XmlDoc doc(TEAM_COLLECTION);
  doc.push_elem(ZR_CURSOR);
  doc.add_elem(CTG_ACTION, u"go");
  doc.pop_elem(ZR_CURSOR);
  doc.close();
  const std::string text = closed(doc);
  // ZR took N2 before CTG took N3, but the declarations follow the URIs.
  EXPECT_EQ(text, std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) + "\" xmlns:N3=\"" +
                      uri(NS_CTG) + "\" xmlns:N2=\"" + uri(NS_ZR) +
                      "\"><N2:cursor><N3:action>go</N3:action></N2:cursor></N1:collection>");

  // Reading back by tag shows that N2 and N3 still resolve to the right namespaces although their
  // declarations are out of numeric order.
  DomParser parser(doc);
  DomParser::Elem root = parser.root();
  EXPECT_EQ(root.tag(), TEAM_COLLECTION);
  DomParser::Elem cursor = root.child(ZR_CURSOR);
  EXPECT_EQ(utf8(cursor.child(CTG_ACTION).data()), "go");
}

TEST_F(XmlDocTest, RootClosedAtOnceIsAStartAndEndTagWithItsDeclaration) {
  // A root given to the constructor is an open element, which close() ends by itself. It gets an
  // end tag even without content, unlike the root written by the call operator, which becomes a
  // single empty-element tag.
  XmlDoc doc(TEAM_HREF);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:href xmlns:N1=\"" + uri(NS_TEAM) + "\"></N1:href>");
}

TEST_F(XmlDocTest, EmptyRootElementCarriesItsDeclarations) {
  XmlDoc doc;
  doc(TEAM_HREF);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:href xmlns:N1=\"" + uri(NS_TEAM) + "\"/>");
}

TEST(XmlDocEscape, TextBodies) {
  struct Case {
    std::u16string text;
    std::u16string escaped;
  };
  // The cases fit a choice of the shorter form. An ampersand costs 4 extra characters as an
  // entity, a less-than sign 3, and a CDATA wrapper 12. So "&&<" costs 11 and takes entities,
  // while "&&&" and "<<<<" cost 12 and take CDATA, a tie going to CDATA. A text holding "]]>"
  // cannot sit in one CDATA section, so "&]]>&&&" takes entities at any cost, and there the
  // greater-than sign is escaped as well.
  const Case cases[] = {
      {u"", u""},
      {u"plain text", u"plain text"},
      {u"a > b, \"quoted\" 'too'", u"a > b, \"quoted\" 'too'"},
      {u"a&b", u"a&amp;b"},
      {u"a&b&c", u"a&amp;b&amp;c"},
      {u"&&&", u"<![CDATA[&&&]]>"},
      {u"<", u"&lt;"},
      {u"<<<", u"&lt;&lt;&lt;"},
      {u"<<<<", u"<![CDATA[<<<<]]>"},
      {u"a&<", u"a&amp;&lt;"},
      {u"&&<", u"&amp;&amp;&lt;"},
      {u"&<<<", u"<![CDATA[&<<<]]>"},
      {u"x]]>y", u"x]]&gt;y"},
      {u"]]]>", u"]]]&gt;"},
      {u"]]>]]>", u"]]&gt;]]&gt;"},
      {u"&]]>&&&", u"&amp;]]&gt;&amp;&amp;&amp;"},
      {u"]]", u"]]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(XmlDoc::escape(UString(c.text))), utf8(UString(c.escaped))) << utf8(UString(c.text));
  }
}

TEST_F(XmlDocTest, TextBodiesAndAttributeValuesComeBackFromTheParserUnchanged) {
  // No text here holds a tab or a line break. An XML parser turns literal ones in attribute values
  // into spaces, so they would come back only if written as character references.
  const std::u16string texts[] = {
      u"plain",
      u"a&b",
      u"&&&",
      u"<<<<",
      u"x]]>y",
      u"&]]>&&&",
      u"a > b",
      u"\"double\" and 'single'",
      u"<tag attr=\"v\">&amp;</tag>",
      u"caf\u00e9 \u4e2d\u6587 \U0001F600",
      u"  padded  ",
  };
  for (const std::u16string& text : texts) {
    XmlDoc doc(TEAM_COLLECTION);
    doc.push_elem(TEAM_HREF);
    // The attribute must come before the body, because body text ends the start tag and add_attr()
    // raises after that.
    doc.add_attr(WQ_ID, UString(text));
    doc.append_elem_body(UString(text), true);
    doc.pop_elem(TEAM_HREF);
    doc.close();
    closed(doc);

    DomParser parser(doc);
    DomParser::Elem href = parser.root().child(TEAM_HREF);
    EXPECT_EQ(utf8(href.data()), utf8(UString(text)));
    DomParser::Attribute id = href.next_attr();
    // Ends the test here if the attribute is missing, since the lines below read from it.
    ASSERT_FALSE(id.is_nil());
    EXPECT_EQ(id.tag(), WQ_ID);
    EXPECT_EQ(utf8(id.data()), utf8(UString(text)));
  }
}

TEST_F(XmlDocTest, AttributeValuesEscapeOnlyWhatWouldBreakTheMarkup) {
  struct Case {
    std::u16string value;
    std::string written;
  };
  // Values stand between double quotes, so a double quote is escaped and an apostrophe is not. The
  // greater-than sign is escaped here although text bodies leave it alone outside "]]>". Input is
  // never taken as already escaped: "&amp;" becomes "&amp;amp;", which a parser reads back as the
  // five characters given.
  const Case cases[] = {
      {u"plain value", "plain value"}, {u"it's", "it's"},       {u"a\"b", "a&quot;b"},
      {u"<&>", "&lt;&amp;&gt;"},       {u"&amp;", "&amp;amp;"}, {u"", ""},
  };
  for (const Case& c : cases) {
    XmlDoc doc(TEAM_HREF);
    doc.add_attr(TEAM_NAME, UString(c.value));
    doc.close();
    EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:href xmlns:N1=\"" + uri(NS_TEAM) + "\" N1:name=\"" +
                               c.written + "\"></N1:href>");
  }
}

TEST_F(XmlDocTest, LongAttributesAreDecimal) {
  XmlDoc doc(TEAM_HREF);
  doc.add_attr(TEAM_NAME, -42L);
  // An attribute alone is enough to bring in a namespace: WQ takes N2 here, and its declaration is
  // written ahead of both attributes.
  doc.add_attr(WQ_ID, 7L);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:href xmlns:N1=\"" + uri(NS_TEAM) + "\" xmlns:N2=\"" +
                             uri(NS_WQ) + "\" N1:name=\"-42\" N2:id=\"7\"></N1:href>");
}

TEST_F(XmlDocTest, CdataBodies) {
  struct Case {
    std::u16string text;
    std::string raised;  // empty when the element is written
  };
  // Text goes into the section unescaped, so only the whole terminator is refused. A text of "]]"
  // is fine: the section then ends in "]]]]>", whose first "]]>" starts at the third bracket and
  // leaves "]]" as the data.
  const Case cases[] = {
      {u"plain", ""},
      {u"a<b&c>d", ""},
      {u"]]", ""},
      {u"]>", ""},
      {u"", ""},
      {u"x]]>y",
       "illegal-arg 39: TXLSV0693E CDATA text contains termination string, ']]>' for arg: 'x]]>y' "
       "with value: 'x]]>y'"},
      {u"]]>",
       "illegal-arg 39: TXLSV0693E CDATA text contains termination string, ']]>' for arg: ']]>' "
       "with value: ']]>'"},
  };
  for (const Case& c : cases) {
    XmlDoc doc(TEAM_COLLECTION);
    // The outcome is "none" when nothing was raised. Closing afterwards also shows that a refused
    // element leaves the document usable, with its root still open.
    const std::string outcome = raised([&] { doc.add_elem_CDATA(TEAM_COMMENT, UString(c.text)); });
    doc.close();
    const std::string text = closed(doc);
    const std::string head = std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) + "\">";
    if (c.raised.empty()) {
      EXPECT_EQ(outcome, "none");
      EXPECT_EQ(text,
                head + "<N1:comment><![CDATA[" + utf8(UString(c.text)) + "]]></N1:comment></N1:collection>");
      DomParser parser(doc);
      EXPECT_EQ(utf8(parser.root().child(TEAM_COMMENT).data()), utf8(UString(c.text)));
    } else {
      EXPECT_EQ(outcome, c.raised);
      // Nothing of the refused element was written.
      EXPECT_EQ(text, head + "</N1:collection>");
    }
  }
}

TEST(XmlDocMisuse, EachMisuseRaisesItsMessage) {
  struct Case {
    const char* what;
    // Gets a new document without a root. The raised message may come from any call in the action,
    // so the calls ahead of the misuse must themselves succeed.
    std::function<void(XmlDoc&)> action;
    std::string raised;
  };
  const Case cases[] = {
      {"close with an inner element open",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         d.push_elem(TEAM_HREF);
         // close() ends the root at most. With two elements open it raises rather than ending the
         // inner one for the caller.
         d.close();
       },
       "state 39: TXLSV0690E There are one or more active pushed elements."},
      {"second close",
       [](XmlDoc& d) {
         d(TEAM_HREF);
         // This one succeeds: a root written by the call operator is already complete, and the
         // document only waits to be closed.
         d.close();
         d.close();
       },
       "state 39: TXLSV0691E Document is not in DOC_CLOSE_PENDING state."},
      {"close without a root",
       [](XmlDoc& d) {
         // A comment starts the document without giving it a root, so close() raises, whereas a
         // document that was never started may be closed.
         d.add_comment(UString(u"only a comment"));
         d.close();
       },
       "state 39: TXLSV0691E Document is not in DOC_CLOSE_PENDING state."},
      {"attribute on a new document", [](XmlDoc& d) { d.add_attr(TEAM_NAME, UString(u"v")); },
       "state 39: TXLSV0692E Document must have open element(s) to add an attribute."},
      {"attribute after a body",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         d.append_elem_body(UString(u"text"), true);
         d.add_attr(TEAM_NAME, UString(u"v"));
       },
       "state 39: TXLSV0692E Document must have open element(s) to add an attribute."},
      {"body without an open element", [](XmlDoc& d) { d.append_elem_body(UString(u"text"), true); },
       "state 39: TXLSV0694E Document must have open element(s) to add an element text body."},
      {"pop of another element",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         d.push_elem(TEAM_HREF);
         d.pop_elem(TEAM_COLLECTION);
       },
       "state 39: TXLSV0695E Popped element doesn't match active element."},
      {"pop with nothing open", [](XmlDoc& d) { d.pop_elem(); },
       "state 39: TXLSV0695E Popped element doesn't match active element."},
      {"start tag after the root ended",
       [](XmlDoc& d) {
         d(TEAM_HREF);
         // A document has one root, so a second start tag at the top level is refused.
         d.push_elem(TEAM_NAME);
       },
       "state 39: TXLSV0696E Document state disallows adding a start tag."},
      {"comment after close",
       [](XmlDoc& d) {
         d(TEAM_HREF);
         d.close();
         d.add_comment(UString(u"late"));
       },
       "state 39: TXLSV0696E Document state disallows adding a start tag."},
      {"str before close",
       [](XmlDoc& d) {
         d.push_elem(TEAM_HREF);
         d.str();
       },
       "state 39: TXLSV0697E XmlDoc::close() hasn't been called."},
      {"byte_array before close", [](XmlDoc& d) { d.byte_array(); },
       "state 39: TXLSV0697E XmlDoc::close() hasn't been called."},
      {"namespace after partial output",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         // Hands out the root start tag, the place where declarations go. A namespace added after
         // that could no longer be declared there.
         d.inc_str();
         d.add_ns(NS_ZR);
       },
       "state 39: TXLSV0698E Namespace cannot be added after partial output."},
      {"prefix generated after partial output",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         d.inc_str();
         // No call names the namespace here. The element needs a generated prefix, and the
         // declaration of that prefix comes too late.
         d(ZR_CURSOR);
       },
       "state 39: TXLSV0698E Namespace cannot be added after partial output."},
      {"output of a new document", [](XmlDoc& d) { d.inc_str(); },
       "state 39: TXLSV0699E Document must be started in order to get output."},
      {"CDATA holding its terminator", [](XmlDoc& d) { d.add_elem_CDATA(TEAM_COMMENT, UString(u"a]]>b")); },
       "illegal-arg 39: TXLSV0693E CDATA text contains termination string, ']]>' for arg: 'a]]>b' with "
       "value: "
       "'a]]>b'"},
      {"attribute without a namespace",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         // STATUS has no namespace to look up, and the attribute is refused. A name looked up at
         // run time with an empty URI is different: as an attribute it is written without a
         // prefix.
         d.add_attr(STATUS, UString(u"ok"));
       },
       "illegal-arg 39: TXLSV0654E XmlTag::ns_URI(): called with illegal value."},
      {"prefixed element without a namespace",
       [](XmlDoc& d) {
         d.push_elem(TEAM_COLLECTION);
         // Passing false asks for a prefixed name, which an element without a namespace cannot
         // have. With true the same tag is written with an empty default namespace.
         d.push_elem(STATUS, false);
       },
       "illegal-arg 39: TXLSV0654E XmlTag::ns_URI(): called with illegal value."},
  };
  for (const Case& c : cases) {
    // A new document for each case keeps the state left by one misuse from deciding the outcome of
    // the next.
    XmlDoc doc;
    EXPECT_EQ(raised([&] { c.action(doc); }), c.raised) << c.what;
  }
}

TEST_F(XmlDocTest, NamespaceAddedBeforePartialOutputStaysWhenRaising) {
  XmlDoc doc(TEAM_COLLECTION);
  doc.inc_str();
  EXPECT_NE(raised([&] { doc.add_ns(NS_CTG, UString(u"c")); }), "none");
  // The prefix is in the table now and is used, undeclared, by later elements: the caller was told.
  doc(CTG_ACTION);
  doc.close();
  // After inc_str(), str() gives only the rest, so the root start tag is absent. closed() is not
  // used, as this fragment would fail xmllint.
  EXPECT_EQ(utf8(doc.str()), "<c:action/></N1:collection>");
}

TEST_F(XmlDocTest, IndentationPutsElementChildrenOnLinesOfTheirOwn) {
  XmlDoc doc(TEAM_COLLECTION);
  // Set after the root was opened, yet it covers the root too. Each level adds two spaces. An
  // element with only text, or with nothing, stays on one line, so no white space gets into its
  // content, and the root's end tag is followed by a line break.
  doc.set_indented_format();
  doc.push_elem(TEAM_HREF);
  doc.add_elem(TEAM_NAME, u"x");
  doc.pop_elem(TEAM_HREF);
  doc.add_elem(TEAM_DISPLAY_NAME, u"y");
  doc.push_elem(TEAM_COMMENT);
  doc.pop_elem(TEAM_COMMENT);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) +
                             "\">\n"
                             "  <N1:href>\n"
                             "    <N1:name>x</N1:name>\n"
                             "  </N1:href>\n"
                             "  <N1:display-name>y</N1:display-name>\n"
                             "  <N1:comment></N1:comment>\n"
                             "</N1:collection>\n");
}

TEST_F(XmlDocTest, CommentOnANewDocumentWritesNoDeclaration) {
  XmlDoc doc;
  // The comment text gets a space on either side, while the processing instruction below is
  // written as given, its first word being the target.
  doc.add_comment(UString(u"first"));
  doc.push_elem(TEAM_HREF);
  doc.add_processing_instruction(UString(u"app data"));
  doc.close();
  EXPECT_EQ(closed(doc), "<!-- first --><N1:href xmlns:N1=\"" + uri(NS_TEAM) + "\"><?app data?></N1:href>");
}

TEST_F(XmlDocTest, PopOfTheNilIdEndsTheInnermostElement) {
  XmlDoc doc(TEAM_COLLECTION);
  doc.push_elem(TEAM_HREF);
  doc.pop_elem();
  // Ends the root itself. close() accepts that as well as a root still open, but a further
  // pop_elem() would raise.
  doc.pop_elem();
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) +
                             "\"><N1:href></N1:href></N1:collection>");
}

TEST_F(XmlDocTest, IncrementalOutputJoinsIntoTheDocument) {
  XmlDoc doc(TEAM_COLLECTION);
  // Must come before the first inc_str(): the action elements below need this prefix, and it
  // cannot be declared once the root start tag has been handed out.
  doc.add_ns(NS_CTG);
  std::string pieces = utf8(doc.inc_str());
  EXPECT_EQ(pieces, std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) + "\" xmlns:N2=\"" +
                        uri(NS_CTG) + "\">");
  for (int i = 0; i < 3; ++i) {
    doc.add_elem(CTG_ACTION, UString(u"step"));
    pieces += utf8(doc.inc_str());
  }
  doc.close();
  // Adds only the end tag of the root, since each piece holds just what was written after the one
  // before it.
  pieces += utf8(doc.str());
  EXPECT_EQ(pieces, std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) + "\" xmlns:N2=\"" +
                        uri(NS_CTG) +
                        "\"><N2:action>step</N2:action><N2:action>step</N2:action>"
                        "<N2:action>step</N2:action></N1:collection>");
  // Queued directly because the whole document exists only as the joined pieces.
  lint.add(pieces);
}

TEST_F(XmlDocTest, DefaultNamespaceForms) {
  XmlDoc doc(TEAM_COLLECTION);
  doc.push_elem(CTG_ACTION_LIST, true);
  // The enclosing action-list made its own URI the default namespace. Without an empty xmlns, the
  // unprefixed status would be read as belonging to it.
  doc.push_elem(STATUS, true);
  doc.pop_elem(STATUS);
  doc.pop_elem(CTG_ACTION_LIST);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) +
                             "\"><action-list xmlns=\"" + uri(NS_CTG) +
                             "\"><status xmlns=\"\"></status></action-list></N1:collection>");
}

TEST_F(XmlDocTest, NamesOutsideEveryNamespaceAreWrittenUnprefixed) {
  // A name parsed without a namespace lives in the run-time namespace whose URI is empty; no prefix can be
  // bound to that URI, so elements say xmlns="" and attributes go without prefix.
  const XmlTag::Id plain = XmlTag::lookup(UString(), UString(u"plain-name")).id();
  XmlDoc doc(TEAM_COLLECTION);
  // An unprefixed attribute is in no namespace whatever default is in scope, so unlike the element
  // it needs no xmlns.
  doc.add_attr(plain, UString(u"1"));
  doc.add_elem(plain, UString(u"text"));
  // Neither raises nor declares anything: the expected root start tag holds the TEAM declaration
  // alone.
  doc.add_ns(XmlTag::lookup(plain).ns_id());
  doc.close();
  const std::string text = closed(doc);
  EXPECT_EQ(text, std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) +
                      "\" plain-name=\"1\"><plain-name xmlns=\"\">text</plain-name></N1:collection>");

  DomParser parser(doc);
  DomParser::Elem root = parser.root();
  EXPECT_EQ(utf8(root.child(plain).data()), "text");
  DomParser::Attribute attr = root.next_attr();
  EXPECT_EQ(attr.tag(), plain);
}

TEST_F(XmlDocTest, MarkupOfOneTreeIsTakenOutOfTheDocument) {
  XmlDoc::Elem action(CTG_ACTION, UString(u"a<b"));
  action.add_attr(TEAM_NAME, UString(u"n"));

  XmlDoc doc(TEAM_COLLECTION);
  doc.push_elem(TEAM_HREF);
  // The tree is written inside the open href and removed again. Its attribute uses the document's
  // prefix N1 without declaring it, so the markup is not well formed by itself under namespaces
  // and is not queued for xmllint.
  const std::string markup = utf8(doc.str(action));
  EXPECT_EQ(markup, "<action xmlns=\"" + uri(NS_CTG) + "\" N1:name=\"n\">a&lt;b</action>");
  // The start tag of href still accepts attributes, so taking the markup did not end it. WQ gets
  // N2, the next free number: the tree's own namespace used up none.
  doc.add_attr(WQ_ID, UString(u"still open"));
  doc.pop_elem(TEAM_HREF);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:collection xmlns:N1=\"" + uri(NS_TEAM) +
                             "\" xmlns:N2=\"" + uri(NS_WQ) +
                             "\"><N1:href N2:id=\"still open\"></N1:href></N1:collection>");
}

TEST_F(XmlDocTest, MarkupOfOneTreeWithoutARootStandsOnItsOwn) {
  XmlDoc::Elem action(CTG_ACTION);
  action.add_attr(TEAM_NAME, UString(u"n"));
  action.add_elem(ZR_CURSOR, UString(u"c"));

  XmlDoc doc;
  const std::string markup = utf8(doc.str(action));
  // The tree became the root for the moment: written as a root, with its declarations in its start tag.
  EXPECT_EQ(markup, "<N1:action xmlns:N2=\"" + uri(NS_TEAM) + "\" xmlns:N1=\"" + uri(NS_CTG) +
                        "\" N2:name=\"n\"><cursor xmlns=\"" + uri(NS_ZR) + "\">c</cursor></N1:action>");
  // Unlike markup taken under an open root, this declares each prefix it uses and can be checked
  // by itself.
  lint.add(markup);
  // The document is as it was: a declaration and no root.
  doc(TEAM_HREF);
  doc.close();
  EXPECT_EQ(closed(doc), std::string(k_decl) + "<N1:href xmlns:N1=\"" + uri(NS_TEAM) + "\"/>");
}

TEST_F(XmlDocTest, ByteArrayIsUtf8) {
  XmlDoc doc(TEAM_HREF);
  doc.append_elem_body(UString(u"caf\u00e9 \U0001F600"), true);
  doc.close();
  const std::string bytes = doc.byte_array();
  // The last character is two units in UTF-16, D83D and DE00. They must be joined into one
  // four-byte sequence, as converting each unit alone would give six bytes that are not valid
  // UTF-8.
  EXPECT_NE(bytes.find("caf\xc3\xa9 \xf0\x9f\x98\x80"), std::string::npos);
  closed(doc);
}

TEST_F(XmlDocTest, CopiesAreIndependent) {
  XmlDoc doc(TEAM_COLLECTION);
  // Copied while the root is open, so both documents must carry on from that state separately. If
  // they shared it, the second close() would raise.
  XmlDoc copy(doc);
  doc(TEAM_HREF);
  copy(CTG_ACTION);
  doc.close();
  copy.close();
  EXPECT_NE(closed(doc), closed(copy));
}

TEST(XmllintCheck, RejectsWhatIsNotWellFormed) {
  // The outside checker must not pass everything: a duplicate attribute and a prefix bound to the empty URI.
  for (const char* text : {"<a x=\"1\" x=\"2\"/>", "<a xmlns:p=\"\"/>", "<p:a/>"}) {
    // One batch per text, so that a rejected text cannot hide another that passes. The third text
    // uses a prefix that is never declared, which shows that namespace errors count too.
    XmllintBatch lint;
    lint.add(text);
    EXPECT_FALSE(lint.check()) << text;
  }
}

TEST(XmlDocStates, ClosingAnUnstartedDocumentGivesAnEmptyText) {
  XmlDoc doc;
  doc.close();
  EXPECT_EQ(utf8(doc.str()), "");
  // Asking again gives the same answer: reading the text does not change the state of a closed
  // document.
  EXPECT_EQ(utf8(doc.str()), "");
}

}  // namespace
}  // namespace Kesh
