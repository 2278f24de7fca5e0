/*
 * Tests text search through the public session calls against a sample user database. The fixture's
 * search helper takes a logon, a text, types and a page through definition, result and Execute,
 * and flattens the outcome into lines of text that a table of cases compares. A second test walks
 * through the refusals, the limits and the reuse of one result object, whose steps depend on the
 * state left by the steps before them.
 */
#include "platform/zrstore/query/text_search.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrstore {
namespace {

std::string n8(const std::u16string& text) { return to_utf8(text); }

// The message id of the failure of a call, or 0 when it succeeds.
template <class F>
int failure_of(F&& call) {
  // Catches ZRException alone; any other exception escapes and fails the test.
  try {
    call();
  } catch (const ZRException& e) {
    return e.GetMsgId();
  }
  return 0;
}

// One hit as "type/name score [field=value ...]".
std::string describe(const ZRTextSearchHit& hit) {
  std::string text =
      n8(hit.GetEntityDefName()) + "/" + n8(hit.GetDisplayName()) + " " + std::to_string(hit.GetScore());
  // Indexes both lists with one counter, relying on the hit to keep names and values parallel.
  for (size_t i = 0; i < hit.GetDisplayFieldNames().size(); ++i)
    text += " " + n8(hit.GetDisplayFieldNames()[i]) + "=" + n8(hit.GetDisplayFieldValues()[i]);
  return text;
}

class SampleTextSearch : public ::testing::Test {
 protected:
  // Runs a search and answers the total, the expanded string and the hits of the page, one line each.
  std::vector<std::string> search(const std::u16string& user, const std::u16string& text,
                                  const std::vector<std::u16string>& types = {}, int page_size = 0,
                                  int page = 1) {
    // Each call logs on anew, so cases for different users share no session state.
    ZRSmartPtr<ZRSession> session = sample_logon(user);
    ZRSmartPtr<ZRTextSearchDef> def = session->BuildTextSearch();
    def->SetSearchString(text);
    def->SetRecordTypes(types);
    ZRSmartPtr<ZRTextSearchResult> result = session->BuildTextSearchResult(def);
    // Zero stands for "leave the default", so it cannot be used to test a page size of 0; the
    // other test does that directly.
    if (page_size != 0) result->SetPageSize(page_size);
    result->SetPage(page);
    result->Execute();
    std::vector<std::string> lines{std::to_string(result->GetTotalHits()),
                                   n8(result->GetExpandedSearchString())};
    ZRSmartPtr<ZRTextSearchHits> hits = result->GetHits();
    // A page without hits comes back as null, not as an empty list, so such a case expects just
    // the total and the expanded string.
    if (!hits.get()) return lines;
    for (int i = 0; i < hits->GetCount(); ++i) lines.push_back(describe(*hits->GetItem(i).get()));
    // Probes the index just past the end and the one before the start on every page that has hits.
    EXPECT_EQ(hits->GetItem(hits->GetCount()).get(), nullptr);
    EXPECT_EQ(hits->GetItem(-1).get(), nullptr);
    return lines;
  }

  // GoogleTest creates a new fixture object per test, so each test gets its own home, while all
  // cases of the table share one.
  SampleHome home_;
};

TEST_F(SampleTextSearch, TermsAreAndedAndHitsOrderedByScoreThenId) {
  // The score counts matching texts, so 3 for a single term means that three texts of this record
  // contain it. The name also shows that a term matches inside a word: "server" is found in
  // "Tavserver".
  const std::string tavserver = "Project/Tavserver 3 Name=Tavserver";
  const std::string crash =
      "Defect/DEFCT00000001 2 id=DEFCT00000001 Headline=Server crashes on an empty request";
  // One row of the table: the arguments of search and the lines it must answer, which are the
  // total, the expanded string and then one line per hit of the page. The total covers all pages,
  // so the row for page 2 of size 1 still expects 2. In the two-term row the defect scores 2 for
  // "server" and 1 for "crashes", making 3, and the repeated "server" adds nothing.
  struct Case {
    const char* what;
    std::u16string user;
    std::u16string text;
    std::vector<std::u16string> types;
    int page_size;
    int page;
    std::vector<std::string> lines;
  } cases[] = {
      {"name, field values and descriptions count",
       u"alice",
       u"server",
       {},
       0,
       1,
       {"2", "server", tavserver, crash}},
      {"case of ASCII letters is ignored", u"alice", u"SeRvEr", {}, 0, 1, {"2", "server", tavserver, crash}},
      {"every term must occur",
       u"alice",
       u"server  crashes\tserver",
       {},
       0,
       1,
       {"1", "server AND crashes",
        "Defect/DEFCT00000001 3 id=DEFCT00000001 Headline=Server crashes on an empty request"}},
      {"no record holds every term", u"alice", u"server website", {}, 0, 1, {"0", "server AND website"}},
      {"wildcards are taken literally", u"alice", u"%", {}, 0, 1, {"0", "%"}},
      {"an underscore is no wildcard", u"alice", u"_", {}, 0, 1, {"0", "_"}},
      {"nothing to search for", u"alice", u" \n ", {}, 0, 1, {"0", ""}},
      {"one record type", u"alice", u"server", {u"Project"}, 0, 1, {"1", "server", tavserver}},
      {"a family searches its members", u"alice", u"server", {u"AllIssues"}, 0, 1, {"1", "server", crash}},
      {"restricted type seen by a manager",
       u"alice",
       u"public",
       {},
       0,
       1,
       {"1", "public",
        "Incident/DEFCT00000004 1 id=DEFCT00000004 Summary=Credentials found in a public log"}},
      {"restricted type hidden from others", u"bob", u"public", {}, 0, 1, {"0", "public"}},
      {"second page of one", u"alice", u"server", {}, 1, 2, {"2", "server", crash}},
      {"page past the hits", u"alice", u"server", {}, 1, 3, {"2", "server"}},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to a failure message, since all cases fail at the same line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(c.user, c.text, c.types, c.page_size, c.page), c.lines);
  }
}

TEST_F(SampleTextSearch, RefusalsAndLookups) {
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  EXPECT_TRUE(alice->IsTextSearchEnabled());
  // The same kind of logon, but to a user database where text search is off.
  ZRSmartPtr<ZRSession> dave = sample_logon(u"dave", u"TASKS");
  EXPECT_FALSE(dave->IsTextSearchEnabled());
  // Covers a session that has not logged on: the answer is false, not an exception.
  EXPECT_FALSE(ZRSession::Build()->IsTextSearchEnabled());

  ZRSmartPtr<ZRTextSearchDef> def = alice->BuildTextSearch();
  def->SetSearchString(u"server");
  def->SetCacheSize(75);
  EXPECT_EQ(def->GetCacheSize(), 75);
  // The definition comes from alice's session, where search is enabled; the refusal shows that the
  // session building the result decides.
  EXPECT_EQ(failure_of([&] { dave->BuildTextSearchResult(def); }), zr_msg::kInvalidArgument);
  EXPECT_EQ(failure_of([&] { alice->BuildTextSearchResult(ZRSmartPtr<ZRTextSearchDef>()); }),
            zr_msg::kInvalidArgument);

  // This result copies the text "server" now, so the later changes to def do not reach it.
  ZRSmartPtr<ZRTextSearchResult> result = alice->BuildTextSearchResult(def);
  EXPECT_EQ(result->GetPageSize(), ZRTextSearchResult::kDefaultPageSize);
  EXPECT_EQ(failure_of([&] { result->GetTotalHits(); }), zr_msg::kInvalidArgument);
  EXPECT_EQ(failure_of([&] { result->GetHits(); }), zr_msg::kInvalidArgument);
  // The setters accept any value; the range is checked when Execute runs. The same result is then
  // corrected and used again, which shows that a refused Execute does not spoil it.
  result->SetPageSize(0);
  EXPECT_EQ(failure_of([&] { result->Execute(); }), zr_msg::kInvalidArgument);
  result->SetPageSize(10);
  result->SetPage(0);
  EXPECT_EQ(failure_of([&] { result->Execute(); }), zr_msg::kInvalidArgument);
  result->SetPage(1);
  result->Execute();
  EXPECT_EQ(result->GetTotalHits(), 2);
  // Two calls must return the same object, as the page is built once per execution.
  EXPECT_EQ(result->GetHits().get(), result->GetHits().get());
  EXPECT_EQ(result->GetHits()->GetItem(0)->GetVersion(), result->GetHits()->GetItem(0)->GetIndexedVersion());

  // As many distinct terms as allowed, repeats counting once; then one more.
  std::u16string terms;
  // Builds t0 to t63, which is 64 distinct terms and exactly the limit.
  for (size_t i = 0; i < ZRTextSearchResult::kMaxTerms; ++i)
    terms += u"t" + decimal(static_cast<long long>(i)) + u" ";
  // Both additions repeat earlier terms, T1 after lower-casing, so the count stays at 64 and the
  // search is accepted.
  def->SetSearchString(terms + u"t0 T1");
  EXPECT_EQ(failure_of([&] { alice->BuildTextSearchResult(def)->Execute(); }), 0);
  // The hyphen is no blank, so this adds a single term, the 65th.
  def->SetSearchString(terms + u"one-more");
  EXPECT_EQ(failure_of([&] { alice->BuildTextSearchResult(def)->Execute(); }), zr_msg::kInvalidArgument);
  // Goes back to a short text, so that the unknown record type is the one thing left to refuse.
  def->SetSearchString(u"server");
  def->SetRecordTypes({u"NoSuchType"});
  EXPECT_EQ(failure_of([&] { alice->BuildTextSearchResult(def)->Execute(); }), zr_msg::kNotFound);

  ZRSmartPtr<ZREntityDef> defect = alice->GetEntityDef(u"Defect");
  ASSERT_NE(defect.get(), nullptr);
  EXPECT_EQ(n8(defect->GetName()), "Defect");
  EXPECT_EQ(failure_of([&] { alice->GetEntityDef(u"NoSuchType"); }), zr_msg::kNotFound);

  // A session that logged off searches no more.
  ZRSession::Unbuild(alice);
  // The result keeps its own pointer to the session, so it can still be called after the logoff.
  // Page and page size are valid by now; they are checked before the logon and would otherwise
  // hide this failure.
  EXPECT_EQ(failure_of([&] { result->Execute(); }), zr_msg::kNotLoggedOn);
}

}  // namespace
}  // namespace zrstore
