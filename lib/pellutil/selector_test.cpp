#include "lib/pellutil/selector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/test_support.h"
#include "lib/pellutil/xmltag.h"

namespace {

using Kesh::Selector;
using Kesh::UString;
using Kesh::XmlTag;

using kesh_test::utf8;

UString u(const std::string& text) { return UString(text.c_str(), "UTF-8"); }

std::vector<std::string> utf8(const std::vector<UString>& list) {
  std::vector<std::string> out;
  for (const UString& s : list) out.push_back(utf8(s));
  return out;
}

struct Fields {
  Selector::namespace_t ns;
  Selector::provider_domain_t domain;
  XmlTag::Id type;
  const char* name;
  const char* repository;
};

void expect_fields(const Selector& s, const Fields& f) {
  EXPECT_EQ(s.nmspace(), f.ns);
  EXPECT_EQ(s.provider_domain(), f.domain);
  EXPECT_EQ(s.resource_type(), f.type);
  EXPECT_EQ(utf8(s.object_name()), f.name);
  EXPECT_EQ(utf8(s.repository_name()), f.repository);
}

TEST(Selector, ParsesAndRendersBothForms) {
  struct Case {
    const char* text;  // domain-first form, parsed
    Fields fields;
    const char* canonical;  // canonical form of the parsed selector
    const char* rendered;   // domain-first rendering; null when it gives back the parsed text
  };
  const Case cases[] = {
      {"zr.record:SAMPL00000001@SAMPL",
       {Selector::NS_RECORD, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "SAMPL00000001", "SAMPL"},
       "record:SAMPL00000001@zr.SAMPL",
       nullptr},
      {"wq.activity:deliver.main.20090703@\\pvob",
       {Selector::NS_ACTIVITY, Selector::DOMAIN_WQ, XmlTag::NIL_TAG, "deliver.main.20090703", "\\pvob"},
       "activity:deliver.main.20090703@wq.\\pvob",
       nullptr},
      {"zr.repo.zr-record:33554433@SAMPL",
       {Selector::NS_REPO, Selector::DOMAIN_ZR, XmlTag::RES_ZR_RECORD, "33554433", "SAMPL"},
       "repo/zr-record:33554433@zr.SAMPL",
       nullptr},
      {"zr.repo.zr-userdb:@SAMPL",
       {Selector::NS_REPO, Selector::DOMAIN_ZR, XmlTag::RES_ZR_USERDB, "", "SAMPL"},
       "repo/zr-userdb:@zr.SAMPL",
       nullptr},
      {"wq.repo.vob:@\\pvob",
       {Selector::NS_REPO, Selector::DOMAIN_WQ, XmlTag::RES_VOB, "", "\\pvob"},
       "repo/vob:@wq.\\pvob",
       nullptr},
      {"zr.repo:7@SAMPL",
       {Selector::NS_REPO, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "7", "SAMPL"},
       "repo:7@zr.SAMPL",
       nullptr},
      {"zr.userdb:SAMPL",
       {Selector::NS_USERDB, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "", "SAMPL"},
       "userdb:@zr.SAMPL",
       nullptr},
      {"zr.userdb:a@b",
       {Selector::NS_USERDB, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "", "a@b"},
       "userdb:@zr.a@b",
       nullptr},
      {"zr.dbset:2009.02",
       {Selector::NS_DBSET, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "", "2009.02"},
       "dbset:@zr.2009.02",
       nullptr},
      {"wq.vob:\\pvob",
       {Selector::NS_VOB, Selector::DOMAIN_WQ, XmlTag::NIL_TAG, "", "\\pvob"},
       "vob:@wq.\\pvob",
       nullptr},
      {"zr:SAMPL00000001@SAMPL",
       {Selector::NS_NONE, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "SAMPL00000001", "SAMPL"},
       "SAMPL00000001@zr.SAMPL",
       nullptr},
      {"zr.NONE:n@r",
       {Selector::NS_NONE, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "n", "r"},
       "n@zr.r",
       "zr:n@r"},
      {"<invalid>.record:n@r",
       {Selector::NS_RECORD, Selector::DOMAIN_INVALID, XmlTag::NIL_TAG, "n", "r"},
       "record:n@r",
       "record:n@r"},
      {":n@r", {Selector::NS_NONE, Selector::DOMAIN_NONE, XmlTag::NIL_TAG, "n", "r"}, "n@r", "n@r"},
      // Escapes stay in the stored name; an escaped separator does not split the prefix.
      {"zr.query:Public Queries/a%/b/50%%@SAMPL",
       {Selector::NS_QUERY, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "Public Queries/a%/b/50%%", "SAMPL"},
       "query:Public Queries/a%/b/50%%@zr.SAMPL",
       nullptr},
      {"zr.field:x%:y@SAMPL",
       {Selector::NS_FIELD, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "x%:y", "SAMPL"},
       "field:x%:y@zr.SAMPL",
       nullptr},
      // The parser cuts the name at the first at-sign, escaped or not.
      {"zr.record:a%@b@SAMPL",
       {Selector::NS_RECORD, Selector::DOMAIN_ZR, XmlTag::NIL_TAG, "a%", "b@SAMPL"},
       "record:a%@zr.b@SAMPL",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Selector s{u(c.text)};
    expect_fields(s, c.fields);
    EXPECT_EQ(utf8(s.selector()), c.canonical);
    EXPECT_EQ(utf8(s.to_string_with_domain()), c.rendered ? c.rendered : c.text);
    // Each rendering keeps its own cache.
    EXPECT_EQ(utf8(s.selector()), c.canonical);
    Selector copy = s;
    EXPECT_EQ(utf8(copy.to_string_with_domain()), c.rendered ? c.rendered : c.text);
  }
}

TEST(Selector, EveryNamespaceTextRoundTrips) {
  for (int v = 0; v <= Selector::NS_VOBUUID; ++v) {
    auto ns = static_cast<Selector::namespace_t>(v);
    if (ns == Selector::NS_DEFAULT || ns == Selector::NS_INVALID || ns == Selector::NS_NONE) continue;
    const std::string text = utf8(Selector::namespace_string(ns));
    SCOPED_TRACE(text);
    Selector built(ns, u("a/b"), Selector::DOMAIN_WQ, u("R"));
    EXPECT_EQ(utf8(built.to_string_with_domain()), "wq." + text + ":a/b@R");
    EXPECT_EQ(utf8(built.selector()), text + ":a/b@wq.R");
    Selector parsed{built.to_string_with_domain()};
    EXPECT_EQ(parsed.nmspace(), ns);
    if (built.is_repository_nmspace()) {
      // A repository namespace reads the whole rest as the repository.
      EXPECT_EQ(utf8(parsed.repository_name()), "a/b@R");
      EXPECT_TRUE(parsed.object_name().empty());
    } else {
      EXPECT_EQ(utf8(parsed.object_name()), "a/b");
      EXPECT_EQ(utf8(parsed.repository_name()), "R");
    }
    EXPECT_EQ(parsed.to_string_with_domain(), built.to_string_with_domain());
  }
}

TEST(Selector, RendersBuiltSelectors) {
  struct Case {
    Selector selector;
    const char* canonical;
    const char* with_domain;
  };
  const Case cases[] = {
      {Selector(), "@", ""},
      {Selector(Selector::NS_RECORD, u("N"), Selector::DOMAIN_ZR, u("R")), "record:N@zr.R", "zr.record:N@R"},
      {Selector(XmlTag::RES_ZR_RECORD, u("N"), Selector::DOMAIN_ZR, u("R")), "repo/zr-record:N@zr.R",
       "zr.repo.zr-record:N@R"},
      {Selector(Selector::NS_USERDB, UString(), Selector::DOMAIN_ZR, u("R")), "userdb:@zr.R", "zr.userdb:R"},
      {Selector(Selector::NS_NONE, u("N"), Selector::DOMAIN_ZR, u("R")), "N@zr.R", "zr:N@R"},
      {Selector(Selector::NS_DEFAULT, u("N"), Selector::DOMAIN_NONE, u("R")), "N@R", "N@R"},
      {Selector(Selector::NS_RECORD, UString(), Selector::DOMAIN_ZR, u("R")), "record:@zr.R", "zr.record:R"},
      {Selector(Selector::NS_RECORD, u("N"), Selector::DOMAIN_ZR, UString()), "record:N@zr.", "zr.record:N"},
      {Selector(XmlTag::RES_ZR_DBSET, UString(), Selector::DOMAIN_ZR, UString()), "repo/zr-dbset:@zr.",
       "zr.repo.zr-dbset:"},
      {Selector(Selector::NS_NONE, UString(), Selector::DOMAIN_WQ, UString()), "@wq.", "wq:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canonical);
    EXPECT_EQ(utf8(c.selector.selector()), c.canonical);
    EXPECT_EQ(utf8(c.selector.to_string_with_domain()), c.with_domain);
  }
}

TEST(Selector, ParserFailures) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"record", "missing namespace seperator: \":\""},
      {"", "missing namespace seperator: \":\""},
      {"record:N@zr.R", "unknown provider domain: record"},
      {"ZR.record:N@R", "unknown provider domain: ZR"},
      {"zr.recrd:N@R", "unknown namespace: recrd"},
      {"zr.Record:N@R", "unknown namespace: Record"},
      {"zr.record.x:N@R", "extra segment before name and repository: x"},
      {"zr.repo.zr-record.x:N@R", "extra segment before name and repository: x"},
      {"zr.repo.zr-nothing:1@R", "unknown resource type: zr-nothing"},
      {"zr.repo.href:1@R", "unknown resource type: href"},
      {"zr.record:", "no name or repository segments"},
      {"zr.userdb:", "no name or repository segments"},
      {"zr.record:N", "missing repository seperator: \"@\""},
      {"zr.record:@R", "no name for non-repository resource type"},
      {"zr.repo.zr-record:@R", "no name for non-repository resource type"},
      {"zr:@R", "no name for non-repository resource type"},
      {"zr.record:N@", "no repository segment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = "<nothing raised>";
    try {
      Selector s{u(c.text)};
    } catch (const Kesh::StateException& e) {
      text = utf8(e.msg());
    }
    EXPECT_EQ(text, std::string("TXLSV0671E The selector '") + c.text + "' is not valid: " + c.reason);
  }
}

TEST(Selector, UnknownResourceTypeStaysInternedAsARunTimeTag) {
  EXPECT_THROW(Selector{u("zr.repo.zr-nothing-else:1@R")}, Kesh::StateException);
  const XmlTag& made = XmlTag::lookup(XmlTag::NS_RES, u("zr-nothing-else"));
  EXPECT_FALSE(made.is_predefined());
  EXPECT_THROW(Selector{u("zr.repo.zr-nothing-else:1@R")}, Kesh::StateException);
  EXPECT_EQ(XmlTag::lookup(XmlTag::NS_RES, u("zr-nothing-else")).id(), made.id());
}

TEST(Selector, RenderingAnUnregisteredResourceTypeRaises) {
  Selector unassigned(static_cast<XmlTag::Id>(174), u("1"), Selector::DOMAIN_ZR, u("R"));
  EXPECT_THROW(unassigned.selector(), Kesh::StateException);
  Selector beyond(static_cast<XmlTag::Id>(0x7fffffff), u("1"), Selector::DOMAIN_ZR, u("R"));
  EXPECT_THROW(beyond.to_string_with_domain(), Kesh::IllegalArgException);
}

TEST(Selector, SegmentEscapes) {
  struct Case {
    const char* segment;
    const char* encoded;
  };
  const Case cases[] = {
      {"a/b", "a%/b"}, {"50%", "50%%"}, {"a:b@c", "a%:b%@c"}, {"x@@y", "x@@y"}, {"a\\b", "a%\\b"},
      {"%/", "%%%/"},  {"", ""},        {"plain", "plain"},   {"@", "%@"},      {"a@@@b", "a@@%@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(utf8(Selector::encode_segment(u(c.segment))), c.encoded);
    EXPECT_EQ(utf8(Selector::decode_string(u(c.encoded))), c.segment);
  }
  EXPECT_EQ(utf8(Selector::canonical_segment_sep()), "/");
  std::vector<std::string> delimiters;
  for (unsigned int i = 0; i < Selector::g_delimiters_length; ++i)
    delimiters.push_back(utf8(Selector::g_delimiters[i]));
  EXPECT_EQ(delimiters, (std::vector<std::string>{"%", ":", "@", "/", "\\"}));
}

TEST(Selector, APlainSegmentHoldsNoDelimiter) {
  struct Case {
    const char16_t* units;
    std::size_t count;
    bool plain;
  };
  const Case cases[] = {
      {u"", 0, true},          {u"plain", 5, true}, {u"caf\u00e9 \U0001F600", 7, true},
      {u"a.b-c_d e", 9, true}, {u"a/b", 3, false},  {u"50%", 3, false},
      {u"a:b", 3, false},      {u"x@@y", 4, false}, {u"a\\b", 3, false},
      {u"ab/", 2, true},       {u"\0/", 2, false},  {u"\xd800%", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.plain ? " plain" : " escaped"));
    EXPECT_EQ(Selector::is_plain_segment(c.units, c.count), c.plain);
  }
}

TEST(Selector, SegmentsKeepEscapesAndDropEmptyParts) {
  struct Case {
    const char* name;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"", {}},         {"/a//b/", {"a", "b"}},  {"a%/b/c", {"a%/b", "c"}},
      {"%/x", {"%/x"}}, {"a%//b", {"a%/", "b"}}, {"abc", {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selector s(Selector::NS_QUERY, u(c.name), Selector::DOMAIN_ZR, u(c.name));
    EXPECT_EQ(utf8(s.object_name_segments()), c.segments);
    EXPECT_EQ(utf8(s.repository_name_segments()), c.segments);
  }
}

TEST(Selector, ParentClimbsToNil) {
  Selector s{u("zr.record:a/b@R/S")};
  const char* expected[] = {
      "zr.record:a@R/S", "zr.record:R/S", "zr.record:R", "zr.record:", "zr:", "",
  };
  for (const char* text : expected) {
    EXPECT_FALSE(s.is_nil());
    s = s.parent();
    EXPECT_EQ(utf8(s.to_string_with_domain()), text);
  }
  EXPECT_TRUE(s.is_nil());
  EXPECT_TRUE(s.parent().is_nil());

  Selector typed(XmlTag::RES_ZR_RECORD, u("7"), Selector::DOMAIN_ZR, UString());
  Selector up = typed.parent();
  EXPECT_EQ(up.resource_type(), XmlTag::RES_ZR_RECORD);
  EXPECT_TRUE(up.object_name().empty());
  up = up.parent();
  EXPECT_EQ(up.resource_type(), XmlTag::NIL_TAG);
  EXPECT_EQ(up.nmspace(), Selector::NS_REPO);
  EXPECT_EQ(up.parent().nmspace(), Selector::NS_NONE);
}

TEST(Selector, ChildAndRecompose) {
  Selector s(Selector::NS_QUERY, u("a"), Selector::DOMAIN_ZR, u("R"));
  EXPECT_EQ(utf8(s.to_string_with_domain()), "zr.query:a@R");  // fills the cache the copies must not keep
  Selector c = s.child(u("b//c/"), Selector::NS_NONE);
  EXPECT_EQ(c.nmspace(), Selector::NS_QUERY);
  EXPECT_EQ(utf8(c.object_name()), "a/b/c");
  EXPECT_EQ(utf8(c.to_string_with_domain()), "zr.query:a/b/c@R");
  Selector f = s.child(u("x"), Selector::NS_FOLDER);
  EXPECT_EQ(utf8(f.to_string_with_domain()), "zr.folder:a/x@R");
  Selector r = s.recompose_with_name(u("z"));
  EXPECT_EQ(utf8(r.to_string_with_domain()), "zr.query:z@R");
  EXPECT_EQ(utf8(r.selector()), "query:z@zr.R");
}

TEST(Selector, Predicates) {
  struct Case {
    Selector selector;
    bool nil, object_id, object_name, repository_ns, repository_type;
  };
  const Case cases[] = {
      {Selector(), true, false, true, false, false},
      {Selector(Selector::NS_DEFAULT), true, false, true, false, false},
      {Selector(Selector::NS_INVALID), false, false, true, false, false},
      {Selector(Selector::NS_NONE, UString(), Selector::DOMAIN_ZR), false, false, true, false, false},
      {Selector(Selector::NS_FILE, u("f")), false, false, false, false, false},
      {Selector(Selector::NS_HTTP, u("h")), false, false, false, false, false},
      {Selector(Selector::NS_DBSET, UString(), Selector::DOMAIN_ZR, u("R")), false, false, true, true, false},
      {Selector(Selector::NS_USERDB), false, false, true, true, false},
      {Selector(Selector::NS_VOB), false, false, true, true, false},
      {Selector(XmlTag::RES_ZR_DBSET, UString(), Selector::DOMAIN_ZR, u("R")), false, true, false, false,
       true},
      {Selector(XmlTag::RES_ZR_USERDB, UString(), Selector::DOMAIN_ZR, u("R")), false, true, false, false,
       true},
      {Selector(XmlTag::RES_VOB, UString(), Selector::DOMAIN_WQ, u("R")), false, true, false, false, true},
      {Selector(XmlTag::RES_ZR_RECORD, u("1"), Selector::DOMAIN_ZR, u("R")), false, true, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.selector.selector()));
    EXPECT_EQ(c.selector.is_nil(), c.nil);
    EXPECT_EQ(c.selector.is_object_id_selector(), c.object_id);
    EXPECT_EQ(c.selector.is_object_name_selector(), c.object_name);
    EXPECT_EQ(c.selector.is_repository_nmspace(), c.repository_ns);
    EXPECT_EQ(c.selector.is_repository_type(), c.repository_type);
  }
}

TEST(Selector, EnumerationTexts) {
  EXPECT_EQ(utf8(Selector::namespace_string(Selector::NS_ACTION)), "action");
  EXPECT_EQ(utf8(Selector::namespace_string(Selector::NS_DEFAULT)), "DEFAULT");
  EXPECT_EQ(utf8(Selector::namespace_string(Selector::NS_REPO)), "repo");
  EXPECT_EQ(utf8(Selector::namespace_string(Selector::NS_VOBUUID)), "vobuuid");
  EXPECT_EQ(utf8(Selector::provider_domain_string(Selector::DOMAIN_WQ)), "wq");
  EXPECT_EQ(utf8(Selector::provider_domain_string(Selector::DOMAIN_ZR)), "zr");
  EXPECT_EQ(utf8(Selector::provider_domain_string(Selector::DOMAIN_INVALID)), "<invalid>");
  EXPECT_EQ(utf8(Selector::provider_domain_string(Selector::DOMAIN_NONE)), "");
  // A value outside the enumeration (such as one cast from a number read off the wire) is refused.
  EXPECT_THROW(Selector::namespace_string(static_cast<Selector::namespace_t>(52)), Kesh::IllegalArgException);
  EXPECT_THROW(Selector::provider_domain_string(static_cast<Selector::provider_domain_t>(-1)),
               Kesh::IllegalArgException);
  Selector odd(static_cast<Selector::namespace_t>(99), u("N"), Selector::DOMAIN_ZR, u("R"));
  EXPECT_THROW(odd.selector(), Kesh::IllegalArgException);
}

}  // namespace
