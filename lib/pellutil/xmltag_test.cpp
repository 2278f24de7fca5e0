/*
 * Checks the tag registry from outside: static tags with fixed ids, names and namespaces that get
 * the next free number when first looked up, and the text a tag formats to. Tests in one process
 * share the registry, so a test that needs new names uses a private URI, and one that needs exact
 * run-time numbers or another environment runs its checks in a child process. The child's failures
 * reach the parent as an exit status, with their text on standard error. Expected exceptions are
 * mostly turned into strings and compared like other values.
 */
#include "lib/pellutil/xmltag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::UString;
using Kesh::XmlTag;

using kesh_test::utf8;

UString u(const char* text) { return UString(text, "UTF-8"); }

// The formatted message of the exception of class E that call raises.
template <class E, class F>
std::string raised(F call) {
  // An exception of another type is not caught here and leaves the helper, which fails the test. A
  // call that returns normally yields the marker text below, so the mismatch shows up in an
  // ordinary string comparison.
  try {
    call();
  } catch (const E& e) {
    return utf8(e.msg());
  }
  return "<nothing raised>";
}

// Writes the failures recorded so far to standard error, where the death-test machinery shows them.
int report_failures() {
  // The result belongs to the whole current test. A child process runs the test body from its
  // start, so a failure recorded before the death-test statement is counted too.
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
      ++failures;
    }
  }
  return failures;
}

// Runs checks in a newly started copy of this test program, whose registry holds the static tags only and
// whose environment is the current one.
template <class F>
void in_fresh_process(F checks) {
  // The threadsafe style starts the program again and reruns this one test up to the same
  // EXPECT_EXIT. The fast style only forks, and the child would inherit all tags and namespaces
  // interned so far.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed expectation in the child does not stop it and is unknown to the parent, so the
  // failure count becomes the exit status: 0 for none, 1 otherwise. The explicit exit is needed
  // because EXPECT_EXIT treats a statement that runs to its end as a failure.
  EXPECT_EXIT(
      {
        checks();
        std::exit(report_failures() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A namespace URI no other test uses, so each test finds its names new.
UString private_uri(const char* test) { return u("urn:xmltag-test:") + u(test); }

// The nil tag is a real entry with id 0, not the answer to a failed lookup. It counts as
// predefined but has no namespace, so it also shows how a tag without one reports itself.
TEST(XmlTag, NilTag) {
  const XmlTag& nil = XmlTag::lookup(XmlTag::NIL_TAG);
  EXPECT_TRUE(nil.is_nil());
  EXPECT_TRUE(nil.is_predefined());
  EXPECT_EQ(utf8(nil.to_string()), "<nil-tag>");
  EXPECT_EQ(nil.ns_id(), XmlTag::NO_NS);
  EXPECT_TRUE(nil.ns().empty());
  EXPECT_TRUE(nil.simple_name().empty());
  EXPECT_FALSE(nil.is_well_known_namespace());
}

// The illegal ids lie on both sides of the valid range: negative ones, and 0x7fffffff or 100000,
// far above what these tests hand out. The abbreviation check is tighter and uses
// NUM_WELL_KNOWN_NS itself, because a run-time namespace has a URI but no abbreviation.
TEST(XmlTag, IllegalIdsAndNamespacesRaiseTheirMessages) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"lookup(-1)", raised<Kesh::IllegalArgException>([] { XmlTag::lookup(static_cast<XmlTag::Id>(-1)); }),
       "TXLSV0655E XmlTag::lookup(): called with illegal id value."},
      {"lookup(id not handed out)",
       raised<Kesh::IllegalArgException>([] { XmlTag::lookup(static_cast<XmlTag::Id>(0x7fffffff)); }),
       "TXLSV0655E XmlTag::lookup(): called with illegal id value."},
      {"lookup(-1, name)", raised<Kesh::IllegalArgException>([] { XmlTag::lookup(XmlTag::NO_NS, u("x")); }),
       "TXLSV0656E XmlTag::lookup(): called with illegal ns value."},
      {"lookup(unknown ns, name)",
       raised<Kesh::IllegalArgException>([] { XmlTag::lookup(static_cast<XmlTag::NsId>(100000), u("x")); }),
       "TXLSV0656E XmlTag::lookup(): called with illegal ns value."},
      {"ns_URI(-1)", raised<Kesh::IllegalArgException>([] { XmlTag::ns_URI(XmlTag::NO_NS); }),
       "TXLSV0654E XmlTag::ns_URI(): called with illegal value."},
      {"ns_URI(unknown)",
       raised<Kesh::IllegalArgException>([] { XmlTag::ns_URI(static_cast<XmlTag::NsId>(100000)); }),
       "TXLSV0654E XmlTag::ns_URI(): called with illegal value."},
      {"ns_abbreviation(-1)",
       raised<Kesh::IllegalArgException>([] { XmlTag::ns_abbreviation(XmlTag::NO_NS); }),
       "TXLSV0654E XmlTag::ns_abbreviation(): called with illegal value."},
      {"ns_abbreviation(21)",
       raised<Kesh::IllegalArgException>([] { XmlTag::ns_abbreviation(XmlTag::NUM_WELL_KNOWN_NS); }),
       "TXLSV0654E XmlTag::ns_abbreviation(): called with illegal value."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

// These ids are gaps inside the static range, so they raise StateException, whereas an id outside
// the range raises IllegalArgException. A tag added at one of them must be taken off this list.
TEST(XmlTag, UnassignedStaticIdIsAnInternalError) {
  for (int id : {174, 176, 179, 180, 917, 1024, 1025, 1072, 1073, 1112, 1120, 1130}) {
    std::string text = raised<Kesh::StateException>([id] { XmlTag::lookup(static_cast<XmlTag::Id>(id)); });
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The text after it holds a source line number, which changes with edits, so it is not
    // compared.
    EXPECT_EQ(text.rfind("TXLSV0653E Internal error: XmlTag::lookup(), at line: ", 0), 0u) << text;
    EXPECT_NE(text.find(" in file: 'xmltag.cpp'"), std::string::npos) << text;
  }
}

// Run-time ids start right after the last static id, 1152, and go up by one for each new name.
// Headline takes 1153 and Owner 1154, and 1155 stays illegal until Href claims it. The exact
// numbers hold only in a process where nothing else was interned, and the order of the lookups
// decides them.
TEST(XmlTag, FirstRunTimeIdsInAFreshProcess) {
  in_fresh_process([] {
    EXPECT_EQ(raised<Kesh::IllegalArgException>([] { XmlTag::lookup(XmlTag::FIRST_RUNTIME_ID); }),
              "TXLSV0655E XmlTag::lookup(): called with illegal id value.");
    const XmlTag& headline = XmlTag::lookup(XmlTag::NS_FLD, u("Headline"));
    EXPECT_EQ(headline.id(), 1153);
    EXPECT_FALSE(headline.is_predefined());
    EXPECT_EQ(&XmlTag::lookup(XmlTag::NS_FLD, u("Headline")), &headline);
    EXPECT_EQ(&XmlTag::lookup(XmlTag::FIRST_RUNTIME_ID), &headline);
    EXPECT_EQ(XmlTag::lookup(XmlTag::NS_FLD, u("Owner")).id(), 1154);
    EXPECT_THROW(XmlTag::lookup(static_cast<XmlTag::Id>(1155)), Kesh::IllegalArgException);
    // Static names never take a run-time id.
    EXPECT_EQ(XmlTag::lookup(XmlTag::NS_TEAM, u("href")).id(), XmlTag::TEAM_HREF);
    EXPECT_EQ(XmlTag::lookup(XmlTag::ns_URI(XmlTag::NS_TEAM), u("href")).id(), XmlTag::TEAM_HREF);
    // Getting 1155 here proves that neither the repeated lookups nor the static href used up an
    // id; the capital letter makes this a new name.
    EXPECT_EQ(XmlTag::lookup(XmlTag::NS_TEAM, u("Href")).id(), 1155);
  });
}

TEST(XmlTag, FirstRunTimeNamespacesInAFreshProcess) {
  in_fresh_process([] {
    // Namespaces are numbered in order of first use, after the 21 well-known ones (0 to 20). The
    // same local name under two URIs gives two tags.
    const XmlTag& a = XmlTag::lookup(u("urn:first"), u("x"));
    const XmlTag& b = XmlTag::lookup(u("urn:second"), u("x"));
    EXPECT_EQ(a.ns_id(), 21);
    EXPECT_EQ(b.ns_id(), 22);
    EXPECT_EQ(XmlTag::lookup(u("urn:first"), u("y")).ns_id(), 21);
    EXPECT_EQ(utf8(XmlTag::ns_URI(static_cast<XmlTag::NsId>(21))), "urn:first");
    EXPECT_EQ(utf8(XmlTag::ns_URI(static_cast<XmlTag::NsId>(22))), "urn:second");
    EXPECT_EQ(&XmlTag::lookup(static_cast<XmlTag::NsId>(21), u("x")), &a);
    // Id 23 has to be refused by both calls while only two run-time namespaces exist. The refused
    // lookup must not create it either, since the next new URI below still gets 23.
    EXPECT_THROW(XmlTag::ns_URI(static_cast<XmlTag::NsId>(23)), Kesh::IllegalArgException);
    EXPECT_THROW(XmlTag::lookup(static_cast<XmlTag::NsId>(23), u("x")), Kesh::IllegalArgException);
    EXPECT_THROW(XmlTag::ns_abbreviation(static_cast<XmlTag::NsId>(21)), Kesh::IllegalArgException);
    EXPECT_FALSE(a.is_well_known_namespace());
    EXPECT_FALSE(XmlTag::is_well_known_namespace(u("urn:first")));
    // Names parsed without a namespace live in a run-time namespace with the empty URI.
    const XmlTag& bare = XmlTag::lookup(UString(), u("status"));
    EXPECT_EQ(bare.ns_id(), 23);
    EXPECT_NE(bare.id(), XmlTag::NO_NS_STATUS);
  });
}

TEST(XmlTag, NamespaceHostComesFromTheEnvironment) {
  struct Case {
    const char* value;  // null: the variable is not set
    const char* host;
  };
  const Case cases[] = {
      {nullptr, XmlTag::DEFAULT_NS_HOST},
      {"vcs.example.org", "vcs.example.org"},
      {"localhost", "localhost"},
      {"", XmlTag::DEFAULT_NS_HOST},
      {"evil.example.org/x", XmlTag::DEFAULT_NS_HOST},
      {"a\"b", XmlTag::DEFAULT_NS_HOST},
  };
  const char* saved = std::getenv(XmlTag::NS_HOST_VARIABLE);
  // The value is copied because setenv and unsetenv may invalidate the text that getenv returned.
  // Afterwards the pointer serves only to tell whether the variable was set.
  const std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv(XmlTag::NS_HOST_VARIABLE, c.value, 1);
    else
      unsetenv(XmlTag::NS_HOST_VARIABLE);
    const std::string base = std::string("http://") + c.host;
    // Each case needs its own process to see the host chosen at start. The child inherits the
    // variable and repeats the loop up to its own case, so the value is in place before its checks
    // run.
    in_fresh_process([&base] {
      EXPECT_EQ(utf8(XmlTag::ns_URI(XmlTag::NS_TEAM)), base + "/TEAM");
      EXPECT_EQ(utf8(XmlTag::lookup(XmlTag::TEAM_HREF).to_string()), base + "/TEAM/href");
    });
  }
  // Restoring the variable, or its absence, keeps later tests and their child processes
  // independent of the last case.
  if (saved)
    setenv(XmlTag::NS_HOST_VARIABLE, saved_value.c_str(), 1);
  else
    unsetenv(XmlTag::NS_HOST_VARIABLE);
}

TEST(XmlTag, WellKnownNamespaces) {
  struct Case {
    XmlTag::NsId ns;
    const char* abbreviation;
    const char* path;
  };
  const Case cases[] = {
      {XmlTag::NS_ACL, "ACL:", "/TEAM/ACL"},
      {XmlTag::NS_ACT, "ACT:", "/TEAM/ACTTYPE"},
      {XmlTag::NS_ATR, "ATR:", "/TEAM/ATTRS"},
      {XmlTag::NS_AUTHMODE, "AUTHMODE:", "/TEAM/ZRAUTHMODE"},
      {XmlTag::NS_WQ, "WQ:", "/TEAM/WQ"},
      {XmlTag::NS_ZR, "ZR:", "/TEAM/ZR"},
      {XmlTag::NS_CTG, "CTG:", "/TEAM/CTG"},
      {XmlTag::NS_EVT, "EVT:", "/TEAM/EVENTS"},
      {XmlTag::NS_FLD, "FLD:", "/TEAM/FIELDS"},
      {XmlTag::NS_FRM, "FRM:", "/TEAM/FORM"},
      {XmlTag::NS_FVT, "FVT:", "/TEAM/VALTYPE"},
      {XmlTag::NS_GROUP_ACCESS, "GROUP_ACCESS:", "/TEAM/FOLDER_ACLS/GROUP"},
      {XmlTag::NS_MPN, "MPN:", "/TEAM/METAPROPERTY"},
      {XmlTag::NS_MPT, "MPT:", "/TEAM/MPTYPE"},
      {XmlTag::NS_NAMEDVAL, "NAMEDVAL:", "/TEAM/NAMED_VALUE"},
      {XmlTag::NS_PREF, "PREF:", "/TEAM/PREF"},
      {XmlTag::NS_RES, "RES:", "/TEAM/RESTYPE"},
      {XmlTag::NS_TEAMPVT, "TEAMPVT:", "/TEAM/PVT"},
      {XmlTag::NS_TEAM, "TEAM:", "/TEAM"},
      {XmlTag::NS_USER_ACCESS, "USER_ACCESS:", "/TEAM/FOLDER_ACLS/USER"},
      {XmlTag::NS_VENDOR, "VENDOR:", "/TEAM/ZRDBVENDOR"},
  };
  // Every URI is the same base followed by the namespace's path.
  const std::string team = utf8(XmlTag::ns_URI(XmlTag::NS_TEAM));
  const std::string base = team.substr(0, team.size() - 5);
  EXPECT_EQ(base.rfind("http://", 0), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abbreviation);
    EXPECT_EQ(utf8(XmlTag::ns_URI(c.ns)), base + c.path);
    EXPECT_EQ(utf8(XmlTag::ns_abbreviation(c.ns)), c.abbreviation);
    EXPECT_EQ(XmlTag::ns_lookup_abbreviation(u(c.abbreviation)), c.ns);
    EXPECT_TRUE(XmlTag::is_well_known_namespace(XmlTag::ns_URI(c.ns)));
  }
  // The trailing colon is part of the abbreviation and case counts. Text that matches none gives
  // NO_NS and does not raise.
  EXPECT_EQ(XmlTag::ns_lookup_abbreviation(u("TEAM")), XmlTag::NO_NS);
  EXPECT_EQ(XmlTag::ns_lookup_abbreviation(u("team:")), XmlTag::NO_NS);
  EXPECT_EQ(XmlTag::ns_lookup_abbreviation(UString()), XmlTag::NO_NS);
  EXPECT_FALSE(XmlTag::is_well_known_namespace(u(base.c_str()) + u("/TEAM/NOSUCH")));
}

TEST(XmlTag, AbbreviationLookupMatchesOnlyTheWholeText) {
  struct Case {
    const char16_t* text;
    XmlTag::NsId ns;
  };
  // The texts are UTF-16 units because UTF-8 cannot carry a lone surrogate. In the last row 0x0146
  // has the low byte 0x46, the letter F, so a comparison that cut units down to bytes would
  // wrongly accept it. A hex escape takes in every hex digit that follows; here the L ends it.
  const Case cases[] = {
      {u"FLD:", XmlTag::NS_FLD},     {u"WQ:", XmlTag::NS_WQ}, {u"GROUP_ACCESS:", XmlTag::NS_GROUP_ACCESS},
      {u"FLE:", XmlTag::NO_NS},       // the length of a known one, one unit off
      {u"ZQ:", XmlTag::NO_NS},        // the length of a known one, first unit off
      {u"FLD:x", XmlTag::NO_NS},      // a known one followed by more
      {u"FLD", XmlTag::NO_NS},        // a known one cut short
      {u":", XmlTag::NO_NS},          // its last unit only
      {u"\uFF26LD:", XmlTag::NO_NS},  // a wide letter in place of an ASCII one
      {u"\xD800LD:", XmlTag::NO_NS},  // a lone surrogate in place of a letter
      {u"\x0146LD:", XmlTag::NO_NS},  // a unit whose low byte is a known letter's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(UString(c.text)));
    EXPECT_EQ(XmlTag::ns_lookup_abbreviation(UString(c.text)), c.ns);
  }
}

// Identity is tested by address: equal namespace and name must give the very same object, whether
// it is reached by URI, by namespace id or by tag id.
TEST(XmlTag, InterningKeepsOneTagPerNamespaceAndName) {
  const XmlTag& href = XmlTag::lookup(XmlTag::TEAM_HREF);
  const UString uri = private_uri("interning");
  const XmlTag& fresh = XmlTag::lookup(uri, u("href"));
  const XmlTag& fresh_again = XmlTag::lookup(uri, u("href"));
  EXPECT_EQ(&fresh, &fresh_again);
  EXPECT_NE(fresh.id(), href.id());
  EXPECT_FALSE(fresh.is_predefined());
  EXPECT_EQ(&XmlTag::lookup(fresh.id()), &fresh);
  EXPECT_EQ(&XmlTag::lookup(fresh.ns_id(), u("href")), &fresh);
  EXPECT_EQ(fresh.ns(), uri);

  // Names compare with case; a static name under a namespace without static tags is a run-time tag.
  EXPECT_FALSE(XmlTag::lookup(XmlTag::NS_FRM, u("ismultiline")).is_predefined());
  EXPECT_EQ(XmlTag::lookup(XmlTag::NS_FRM, u("isMultiLine")).id(), XmlTag::FRM_IS_MULTI_LINE);
  EXPECT_FALSE(XmlTag::lookup(XmlTag::NS_ATR, u("dbid")).is_predefined());

  // The tag without a namespace is never found under a namespace.
  for (int ns = 0; ns < XmlTag::NUM_WELL_KNOWN_NS; ++ns)
    EXPECT_NE(XmlTag::lookup(static_cast<XmlTag::NsId>(ns), u("status")).id(), XmlTag::NO_NS_STATUS) << ns;

  // Run-time ids beyond the first block of 128 are found again by id.
  std::vector<const XmlTag*> many;
  // 300 new names in a row span more than two blocks of 128, so block boundaries are crossed
  // wherever the first id falls.
  for (int i = 0; i < 300; ++i) many.push_back(&XmlTag::lookup(uri, u(("n" + std::to_string(i)).c_str())));
  // The addresses were taken while the registry was still growing, so this also requires that
  // growth never moves a tag.
  for (const XmlTag* tag : many) EXPECT_EQ(&XmlTag::lookup(tag->id()), tag);
}

// Eight threads race to intern the same 1200 pairs. Whoever comes first, all must see one id per
// pair, and no id may be lost to a thread that came second.
TEST(XmlTag, ConcurrentInterningGivesOneIdPerName) {
  const int thread_count = 8;
  const int name_count = 400;
  const UString uris[] = {private_uri("concurrent-a"), private_uri("concurrent-b")};
  std::vector<UString> names;
  for (int i = 0; i < name_count; ++i) names.push_back(u(("name-" + std::to_string(i)).c_str()));

  // Each thread interns every (namespace, name) pair, in an order of its own, under a new URI and under a
  // well-known namespace without static tags.
  std::vector<std::vector<int>> ids(thread_count, std::vector<int>(3 * name_count));
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    // The thread number is captured by value because the loop goes on changing it. Each thread
    // writes only its own row of ids, sized beforehand, so the rows need no lock.
    threads.emplace_back([&, t] {
      std::vector<int> order(3 * name_count);
      for (int i = 0; i < 3 * name_count; ++i) order[i] = i;
      // Seeding with the thread number gives each thread a different order that is the same on
      // every run.
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      for (int k : order) {
        const UString& name = names[k % name_count];
        // The index k encodes a pair: k / 400 picks the namespace and k % 400 the name. For
        // example, 450 is the second URI with name-50, and 850 is NS_PREF with name-50.
        const XmlTag& tag = k / name_count == 2 ? XmlTag::lookup(XmlTag::NS_PREF, name)
                                                : XmlTag::lookup(uris[k / name_count], name);
        ids[t][k] = tag.id();
      }
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 1; t < thread_count; ++t) EXPECT_EQ(ids[t], ids[0]) << "thread " << t;
  std::vector<int> sorted = ids[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id given twice";
  // With 1200 distinct ids, last minus first must be 1199; an id drawn and then dropped by a
  // losing thread would widen the span. This needs all the names to be new, so no other test may
  // intern these names under NS_PREF.
  EXPECT_EQ(sorted.back() - sorted.front(), 3 * name_count - 1) << "the ids are not consecutive";
  for (int k = 0; k < 3 * name_count; ++k) {
    const XmlTag& tag = XmlTag::lookup(static_cast<XmlTag::Id>(ids[0][k]));
    EXPECT_EQ(tag.simple_name(), names[k % name_count]);
  }
  // The URI itself was raced for as well, so two of its names must still agree on one namespace
  // id.
  EXPECT_EQ(XmlTag::lookup(uris[0], names[0]).ns_id(), XmlTag::lookup(uris[0], names[1]).ns_id());
}

TEST(XmlTag, TextForms) {
  const XmlTag& href = XmlTag::lookup(XmlTag::TEAM_HREF);
  const XmlTag& status = XmlTag::lookup(XmlTag::NO_NS_STATUS);
  const std::string team = utf8(XmlTag::ns_URI(XmlTag::NS_TEAM));
  const UString d = u("D");
  struct Case {
    UString text;
    std::string expected;
  };
  // With a prefix, format() only writes it and declares nothing. With EMPTY_NS_PREFIX, the start
  // and empty forms declare the tag's URI as the default namespace and the end form does not
  // repeat it. For a tag without a namespace that becomes xmlns="", which in XML cancels an
  // inherited default.
  const Case cases[] = {
      {href.to_string(), team + "/href"},
      {status.to_string(), "status"},
      {href.format(XmlTag::START_TAG, d), "<D:href>"},
      {href.format(XmlTag::END_TAG, d), "</D:href>"},
      {href.format(XmlTag::EMPTY_TAG, d), "<D:href/>"},
      {href.format(XmlTag::START_TAG, Kesh::EMPTY_NS_PREFIX), "<href xmlns=\"" + team + "\">"},
      {href.format(XmlTag::END_TAG, Kesh::EMPTY_NS_PREFIX), "</href>"},
      {href.format(XmlTag::EMPTY_TAG, Kesh::EMPTY_NS_PREFIX), "<href xmlns=\"" + team + "\"/>"},
      {XmlTag::format(XmlTag::START_TAG, XmlTag::TEAM_HREF, d), "<D:href>"},
      {status.format(XmlTag::START_TAG, Kesh::EMPTY_NS_PREFIX), "<status xmlns=\"\">"},
      {status.format(XmlTag::EMPTY_TAG, d), "<D:status/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(c.text), c.expected);
}

// The copy has an address of its own, so equality and order must depend on the tag's value. The
// two dbid tags share a local name and differ in namespace, which checks that the name alone does
// not decide.
TEST(XmlTag, ComparisonAndCopies) {
  const XmlTag& tpvt = XmlTag::lookup(XmlTag::TEAMPVT_DBID);
  const XmlTag& ctg = XmlTag::lookup(XmlTag::CTG_DBID);
  const XmlTag& ctg_a = XmlTag::lookup(XmlTag::CTG_ACTION);
  XmlTag copy = ctg;
  EXPECT_TRUE(copy == ctg);
  EXPECT_EQ(copy.id(), XmlTag::CTG_DBID);
  EXPECT_EQ(copy.ns_id(), XmlTag::NS_CTG);
  EXPECT_FALSE(tpvt == ctg);
  EXPECT_TRUE(tpvt != ctg);
  EXPECT_FALSE(ctg < ctg);
  EXPECT_FALSE(copy < ctg);
  EXPECT_TRUE(ctg_a < ctg);
  // Exactly one direction must hold. Which one is left open.
  EXPECT_NE(tpvt < ctg, ctg < tpvt);
  copy = tpvt;
  EXPECT_TRUE(copy == tpvt);
  EXPECT_TRUE(XmlTag::lookup(XmlTag::CTG_ACTION).is_well_known_namespace());
}

}  // namespace
