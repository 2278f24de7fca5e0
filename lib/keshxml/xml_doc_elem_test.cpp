/*
 * Checks element trees for equality, ordering, sharing between copies, their text form and
 * conversion from both parsers. Small helpers build the trees as nested expressions, and their
 * texts go through the escaping constructor. Generated markup is compared with expected strings or
 * parsed back into a tree, and is also collected for an xmllint run at the end of the test.
 */
#include "lib/keshxml/xml_doc_elem.h"

#include <initializer_list>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/keshxml_test_support.h"
#include "lib/keshxml/sax_parser.h"
#include "lib/keshxml/xmllint_check.h"

namespace Kesh {
namespace {

using namespace test_tags;
using Elem = XmlDoc::Elem;

// Escapes the text, so u"a<b" is stored as "a&lt;b".
Elem leaf(XmlTag::Id id, const char16_t* text) { return Elem(id, UString(text)); }

Elem node(XmlTag::Id id, std::initializer_list<Elem> children) {
  Elem e(id);
  for (const Elem& child : children) {
    // The list holds its elements as const, so each child is copied into the parent; the copies
    // still share their items.
    e.add_elem(child);
  }
  return e;
}

// Taking and returning the element by value lets a call wrap another builder call inside a table
// row.
Elem with_attrs(Elem e, std::initializer_list<std::pair<XmlTag::Id, const char16_t*>> attrs) {
  for (const auto& attr : attrs) {
    e.add_attr(attr.first, UString(attr.second));
  }
  return e;
}

TEST(XmlDocElemEquality, Table) {
  const Elem a = leaf(TEAM_HREF, u"a");
  const Elem b = leaf(TEAM_HREF, u"b");
  const Elem c = leaf(TEAM_HREF, u"c");
  // One text item against one element item: the counts agree, so the comparison has to reach the
  // kinds.
  Elem text_only(TEAM_COLLECTION);
  text_only.add_body(UString(u"x"));
  struct Case {
    const char* what;
    Elem left;
    Elem right;
    bool equal;
  };
  // Children with one common tag compare in any order, mixed tags compare by position, and
  // attributes compare by position as well. The rows with {a, a} and {a, b} appear in both
  // directions because the result depends on which side is on the left. The escaped and unescaped
  // rows differ because "a&lt;b" and "a<b" are compared as stored.
  const Case cases[] = {
      {"same-tag children in another order", node(TEAM_COLLECTION, {a, b, c}),
       node(TEAM_COLLECTION, {c, a, b}), true},
      {"children of different tags in another order",
       node(TEAM_COLLECTION, {leaf(TEAM_HREF, u"a"), leaf(TEAM_NAME, u"a"), leaf(TEAM_COMMENT, u"a")}),
       node(TEAM_COLLECTION, {leaf(TEAM_NAME, u"a"), leaf(TEAM_HREF, u"a"), leaf(TEAM_COMMENT, u"a")}),
       false},
      {"children of different tags in the same order",
       node(TEAM_COLLECTION, {leaf(TEAM_HREF, u"a"), leaf(TEAM_NAME, u"a")}),
       node(TEAM_COLLECTION, {leaf(TEAM_HREF, u"a"), leaf(TEAM_NAME, u"a")}), true},
      {"two copies of A against A and B", node(TEAM_COLLECTION, {a, a}), node(TEAM_COLLECTION, {a, b}), true},
      {"A and B against two copies of A", node(TEAM_COLLECTION, {a, b}), node(TEAM_COLLECTION, {a, a}),
       false},
      {"a missing child", node(TEAM_COLLECTION, {a, b}), node(TEAM_COLLECTION, {a, b, c}), false},
      {"different tags", Elem(TEAM_HREF), Elem(TEAM_NAME), false},
      {"the same tag in two namespaces", Elem(PVT_DBID), Elem(CTG_DBID), false},
      {"attributes in the same order", with_attrs(Elem(TEAM_HREF), {{TEAM_NAME, u"1"}, {WQ_ID, u"2"}}),
       with_attrs(Elem(TEAM_HREF), {{TEAM_NAME, u"1"}, {WQ_ID, u"2"}}), true},
      {"attributes in another order", with_attrs(Elem(TEAM_HREF), {{TEAM_NAME, u"1"}, {WQ_ID, u"2"}}),
       with_attrs(Elem(TEAM_HREF), {{WQ_ID, u"2"}, {TEAM_NAME, u"1"}}), false},
      {"another attribute value", with_attrs(Elem(TEAM_HREF), {{TEAM_NAME, u"1"}}),
       with_attrs(Elem(TEAM_HREF), {{TEAM_NAME, u"2"}}), false},
      {"a text against an element", text_only, node(TEAM_COLLECTION, {a}), false},
      {"equal texts", leaf(TEAM_HREF, u"a<b"), leaf(TEAM_HREF, u"a<b"), true},
      {"texts stored escaped and unescaped", leaf(TEAM_HREF, u"a<b"), Elem(TEAM_HREF, UString(u"a<b"), false),
       false},
      {"nested collections", node(TEAM_COLLECTION, {node(TEAM_HREF, {a, b}), node(TEAM_HREF, {c})}),
       node(TEAM_COLLECTION, {node(TEAM_HREF, {c}), node(TEAM_HREF, {b, a})}), true},
      {"nil elements", Elem(), Elem(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.what;
    // Checks that != stays the exact opposite, since the equality code itself uses it for nested
    // elements.
    EXPECT_EQ(c.left != c.right, !c.equal) << c.what;
  }
}

TEST(XmlDocElem, OrderIsByTagIdOnly) {
  // Neither element comes before the other although their texts differ, so a sorted container
  // would treat them as equivalent.
  EXPECT_FALSE(leaf(TEAM_HREF, u"a") < leaf(TEAM_HREF, u"b"));
  EXPECT_FALSE(leaf(TEAM_HREF, u"b") < leaf(TEAM_HREF, u"a"));
  // Depends on CTG_ACTION having the lower id.
  EXPECT_TRUE(Elem(CTG_ACTION) < Elem(TEAM_HREF));
  EXPECT_FALSE(Elem(TEAM_HREF) < Elem(CTG_ACTION));
}

TEST(XmlDocElem, EmptyTextAddsNothing) {
  Elem e(TEAM_HREF, UString());
  EXPECT_TRUE(e.empty());
  e.add_body(UString());
  e.add_attr(TEAM_NAME, UString(u"attributes do not count"));
  EXPECT_TRUE(e.empty());
  // The default text is empty, so the new child has no items, yet the child itself counts as an
  // item of its parent.
  Elem& child = e.add_elem(TEAM_NAME);
  EXPECT_TRUE(child.empty());
  EXPECT_FALSE(e.empty());
  EXPECT_TRUE(Elem().is_nil());
  EXPECT_FALSE(e.is_nil());
}

TEST(XmlDocElem, CopiesShareTheirItems) {
  Elem parent(TEAM_COLLECTION);
  Elem& child = parent.add_elem(TEAM_HREF);
  // The copy is taken before the child changes; both changes below must still show through it.
  const Elem copy = parent;
  child.add_body(UString(u"seen by both"));
  child.set_tag(TEAM_NAME);
  ASSERT_EQ(copy.items().size(), 1u);
  EXPECT_EQ(copy.items()[0]->elem->tag(), TEAM_NAME);
  // Compares the written form too, so the shared text is seen as well as the new tag.
  EXPECT_EQ(utf8(copy.content()), utf8(parent.content()));
  // The parent's own tag and attributes are copied, not shared.
  parent.add_attr(WQ_ID, UString(u"1"));
  // The attribute was added to the parent after the copy was made.
  EXPECT_TRUE(copy.attrs().empty());
}

TEST(XmlDocElem, AssignmentFromAChildItSolelyOwnsCopiesBeforeReleasing) {
  // The parent's items are fewer than the child's and fit its room: a release half-way would leave the
  // child's remaining items to be read after the child is gone.
  Elem parent(TEAM_COLLECTION);
  // This attribute must be gone after the assignment, replaced by the child's own.
  parent.add_attr(WQ_ID, UString(u"outer"));
  Elem& child = parent.add_elem(TEAM_HREF);
  parent.add_elem(TEAM_NAME);
  parent.add_elem(TEAM_NAME);
  child.add_attr(TEAM_NAME, UString(u"inner"));
  // Gives the child four items against the parent's three.
  for (const char16_t* text : {u"1", u"2", u"3", u"4"}) child.add_elem(CTG_ACTION, UString(text));
  parent = child;
  // From here on `child` must not be used: the item that held it belonged only to the old parent
  // content and went with it. The checks therefore read through the parent.
  EXPECT_EQ(parent.tag(), TEAM_HREF);
  ASSERT_EQ(parent.attrs().size(), 1u);
  EXPECT_EQ(utf8(parent.attrs()[0].second), "inner");
  ASSERT_EQ(parent.items().size(), 4u);
  EXPECT_EQ(parent.items()[3]->elem->tag(), CTG_ACTION);
  // The last item lies beyond the parent's old count, so reading its text shows that the whole
  // list arrived intact.
  EXPECT_EQ(utf8(*parent.items()[3]->elem->items()[0]->text), "4");
}

TEST(XmlDocElem, StrAndContent) {
  // Mixes an attribute, a text and a child from a second namespace, so one result shows quoting,
  // escaping and prefix numbering.
  Elem tree(TEAM_COLLECTION);
  tree.add_attr(TEAM_NAME, UString(u"a\"b"));
  tree.add_body(UString(u"x<y"));
  tree.add_elem(CTG_ACTION, UString(u"go"));
  const std::string ns_team = utf8(XmlTag::ns_URI(XmlTag::NS_TEAM));
  const std::string ns_ctg = utf8(XmlTag::ns_URI(XmlTag::NS_CTG));
  // Both declarations stand in the outer tag, though only the child uses N2. They follow the order
  // of the URIs in the namespace table, so this text needs the NS_TEAM URI to sort before the
  // NS_CTG one.
  EXPECT_EQ(utf8(tree.str()), "<N1:collection xmlns:N1=\"" + ns_team + "\" xmlns:N2=\"" + ns_ctg +
                                  "\" N1:name=\"a&quot;b\">x&lt;y<N2:action>go</N2:action></N1:collection>");
  // The same child has the prefix N1 here, because content() writes it as a document of its own.
  EXPECT_EQ(utf8(tree.content()), "x&lt;y<N1:action xmlns:N1=\"" + ns_ctg + "\">go</N1:action>");
  XmllintBatch lint;
  lint.add(utf8(tree.str()));
  EXPECT_TRUE(lint.check());
}

TEST(XmlDocElem, TreesSurviveWritingAndParsing) {
  Elem escaped(TEAM_HREF);
  // The text holds "]]>", which rules out a CDATA section, so it is stored as "&lt;&amp;>]]&gt;".
  escaped.add_body(UString(u"<&>]]>"), true);
  // The four ampersands would grow by 16 units when escaped, so that text takes the CDATA form.
  // The last tree nests four namespaces and puts markup characters into an attribute value.
  const Elem trees[] = {
      Elem(TEAM_HREF),
      leaf(TEAM_HREF, u"a<b"),
      leaf(TEAM_HREF, u"&&&& wrapped in CDATA"),
      escaped,
      with_attrs(
          node(TEAM_COLLECTION, {leaf(CTG_ACTION, u"1"), with_attrs(Elem(ZR_CURSOR), {{WQ_ID, u"<&\">"}}),
                                 node(ACT_BASE, {leaf(PVT_DBID, u"7"), leaf(CTG_DBID, u"8")})}),
          {{TEAM_NAME, u"root attr"}}),
  };
  XmllintBatch lint;
  for (const Elem& tree : trees) {
    // This constructor also closes the document, so its bytes can be taken at once.
    XmlDoc doc(tree);
    lint.add(doc.byte_array());
    DomParser dom(doc);
    // The parser returns plain text and the conversion escapes it again, which must lead to the
    // same stored form, CDATA included.
    EXPECT_TRUE(Elem(dom.root()) == tree) << utf8(tree.str());

    // Declared before the parser that reads from it, so it is destroyed after it.
    std::istringstream stream(doc.byte_array());
    SaxParser sax(stream);
    EXPECT_TRUE(Elem(sax.root()) == tree) << utf8(tree.str());
  }
  EXPECT_TRUE(lint.check());
}

TEST(XmlDocElem, ParsedTextAndChildrenKeepOnlyTheChildren) {
  const std::string ns_team = utf8(XmlTag::ns_URI(XmlTag::NS_TEAM));
  // The texts stand on both sides of the child, and the conversion must drop both of them.
  DomParser dom("<t:collection xmlns:t=\"" + ns_team + "\">before<t:href>in</t:href>after</t:collection>");
  const Elem tree(dom.root());
  EXPECT_TRUE(tree == node(TEAM_COLLECTION, {leaf(TEAM_HREF, u"in")}));
}

TEST(XmlDocElem, ConversionFromDomLeavesTheCallersIterationAlone) {
  const std::string ns_team = utf8(XmlTag::ns_URI(XmlTag::NS_TEAM));
  DomParser dom("<t:collection xmlns:t=\"" + ns_team +
                "\" t:name=\"n\"><t:href/><t:comment/></t:collection>");
  DomParser::Elem root = dom.root();
  // Moves the caller's iteration past the first child before the conversion.
  EXPECT_EQ(root.next_child().tag(), TEAM_HREF);
  const Elem tree(root);
  // Both children arrive, including the one the caller had already taken.
  EXPECT_EQ(tree.items().size(), 2u);
  EXPECT_EQ(tree.attrs().size(), 1u);
  // The caller continues with the second child and still gets the attribute, as if no conversion
  // had happened.
  EXPECT_EQ(root.next_child().tag(), TEAM_COMMENT);
  EXPECT_EQ(root.next_attr().tag(), TEAM_NAME);
}

TEST(XmlDocElem, ConversionFromSaxConsumesTheHandle) {
  const std::string ns_team = utf8(XmlTag::ns_URI(XmlTag::NS_TEAM));
  std::istringstream stream("<t:collection xmlns:t=\"" + ns_team +
                            "\" t:name=\"n\"><t:href/><t:comment/></t:collection>");
  SaxParser sax(stream);
  SaxParser::Elem root = sax.root();
  // Takes the first child before the conversion, so the tree can receive only what is left.
  EXPECT_EQ(root.next_child().tag(), TEAM_HREF);
  const Elem tree(root);
  // Only the comment child and the still unread attribute are in the tree; the href taken earlier
  // is missing.
  EXPECT_TRUE(tree == with_attrs(node(TEAM_COLLECTION, {Elem(TEAM_COMMENT)}), {{TEAM_NAME, u"n"}}));
  // The conversion read the remaining children and attributes through its own handle, and the
  // caller's handle is used up as well.
  EXPECT_TRUE(root.next_child().is_nil());
  EXPECT_TRUE(root.next_attr().is_nil());
}

}  // namespace
}  // namespace Kesh
