/*
 * Finds the records whose name or stored field values contain every term of a search string, and
 * serves them a page at a time. A session hands out a definition, then builds from it a result
 * that must be executed before its total, expanded string or hits can be read. Execute runs one
 * LIKE query per distinct term, sums the scores by record id and keeps a sorted list of ids.
 * GetHits later reads the records of one page of that list and keeps the hit objects until the
 * next successful Execute.
 */
#include "platform/zrstore/query/text_search.h"

#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>
#include <map>
#include <set>

using zrstore::StoreStmt;
using zrstore::zr_entry;
using zrstore::zr_read_entry;

namespace {

// Blanks are these six ASCII characters; a no-break space, for instance, stays part of its term.
bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

char16_t ascii_lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The terms of a search string: split at blanks, lower-cased, each once, in the order given. SQLite's LIKE
// ignores the case of ASCII letters only, so that is all the folding done here.
std::vector<std::u16string> split_terms(const std::u16string& text) {
  std::vector<std::u16string> terms;
  std::u16string term;
  auto flush = [&] {
    // Skipping the empty term lets runs of blanks, and blanks at either end, add nothing. The
    // duplicate check matters to Execute, which compares the number of queries that matched a
    // record with the number of terms.
    if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
    term.clear();
  };
  for (char16_t c : text) {
    if (is_blank(c))
      flush();
    else
      term += ascii_lower(c);
  }
  // The last term has no blank after it, so the loop leaves it pending.
  flush();
  return terms;
}

// A LIKE pattern that matches the term anywhere, with the term's own wildcards taken literally.
std::u16string contains_pattern(const std::u16string& term) {
  std::u16string pattern = u"%";
  for (char16_t c : term) {
    // The backslash is the ESCAPE character of the queries, so it must be escaped along with the
    // wildcards. The term 5%_a becomes the pattern %5\%\_a%.
    if (c == u'\\' || c == u'%' || c == u'_') pattern += u'\\';
    pattern += c;
  }
  return pattern + u"%";
}

// Returns a reference into the object that the pointer holds, so the caller must keep that pointer
// while using it.
const AdSession& logged_on(const AdSessionPtr& real) {
  if (!real || !real->state().logged_on)
    throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return *real;
}

// The display fields of a record type: its "id" field when it is stateful, then the first short-string field
// that its designer defined.
std::vector<std::u16string> display_fields(const AdEntityDef* def) {
  std::vector<std::u16string> names;
  for (const AdFieldDef* f : def->GetFieldDefs()) {
    if (f->GetFieldType() == zr_field_type::kId) {
      names.push_back(f->GetName());
      break;
    }
  }
  for (const AdFieldDef* f : def->GetFieldDefs(AdEntityDef::kUserFields)) {
    if (f->GetFieldType() == zr_field_type::kShortString) {
      names.push_back(f->GetName());
      break;
    }
  }
  return names;
}

}  // namespace

ZRSmartPtr<ZRTextSearchHit> ZRTextSearchHits::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) return ZRSmartPtr<ZRTextSearchHit>();
  return items_[static_cast<size_t>(index)];
}

// Copies the text and the type names, so changing the definition afterwards does not affect a
// result already built from it.
ZRTextSearchResult::ZRTextSearchResult(AdSessionPtr session, const ZRTextSearchDef& def)
    : session_(std::move(session)),
      search_string_(def.GetSearchString()),
      record_types_(def.GetRecordTypes()) {}

void ZRTextSearchResult::require_executed() const {
  if (!executed_) throw ZRException(zr_msg::kInvalidArgument, u"The search has not been executed.");
}

// Whatever can be refused here is checked before the first member changes, so a refused Execute
// leaves the outcome of an earlier one readable.
void ZRTextSearchResult::Execute() {
  zr_entry([&] {
    if (page_size_ < 1) throw ZRException(zr_msg::kInvalidArgument, u"The page size must be at least 1.");
    if (page_ < 1) throw ZRException(zr_msg::kInvalidArgument, u"The page number must be at least 1.");
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);

    std::vector<const AdEntityDef*> types;
    if (record_types_.empty()) {
      for (const AdEntityDef* def : u.entity_defs())
        if (!def->IsFamily()) types.push_back(def);
    }
    for (const std::u16string& name : record_types_) {
      // An unknown name fails the whole search, whereas a type the user may not see is dropped
      // silently below.
      const AdEntityDef* def = u.entity_def(name);
      if (!def) throw ZRException(zr_msg::kNotFound, u"The user database has no record type " + name + u".");
      if (def->IsFamily())
        types.insert(types.end(), def->GetFamilyMembers().begin(), def->GetFamilyMembers().end());
      else
        types.push_back(def);
    }
    // A set of type ids, so a type named twice, or both by itself and through its family, counts
    // once.
    std::set<int> searched;
    for (const AdEntityDef* def : types)
      if (state.may_see(def)) searched.insert(def->GetDbId());

    // What the queries so far found for one record: the sum of its scores and the number of terms
    // that matched it.
    struct Tally {
      int entity_def_id = 0;
      int score = 0;
      size_t terms = 0;
    };
    std::map<int, Tally> tallies;
    std::vector<std::u16string> terms = split_terms(search_string_);
    // Each term is one pass over the records: a search string from a client must not make thousands.
    if (terms.size() > ZRTextSearchResult::kMaxTerms)
      throw ZRException(
          zr_msg::kInvalidArgument,
          u"The search string has more than " + zrstore::decimal(ZRTextSearchResult::kMaxTerms) + u" terms.");
    for (const std::u16string& term : terms) {
      // SQLite's LIKE ignores the case of ASCII letters, and only theirs; the server's LIKE ignores no case,
      // and lower() under collation "C" folds ASCII letters only (the terms are lower-cased already).
      StoreStmt s(u.db(), u.db().is_pg() ? "SELECT id, entity_def_id, score FROM ("
                                           "SELECT e.id AS id, e.entity_def_id AS entity_def_id, "
                                           "(CASE WHEN lower(e.name COLLATE \"C\") LIKE CAST(?1 AS TEXT) "
                                           "ESCAPE '\\' THEN 1 ELSE 0 END) + "
                                           "(SELECT COUNT(*) FROM field_value v WHERE v.entity_id = e.id AND "
                                           "lower(v.value COLLATE \"C\") LIKE CAST(?1 AS TEXT) ESCAPE '\\') "
                                           "AS score FROM entity e) AS scored WHERE score > 0"
                                         : "SELECT id, entity_def_id, score FROM ("
                                           "SELECT e.id AS id, e.entity_def_id AS entity_def_id, "
                                           "(CASE WHEN e.name LIKE ?1 ESCAPE '\\' THEN 1 ELSE 0 END) + "
                                           "(SELECT COUNT(*) FROM field_value v WHERE v.entity_id = e.id AND "
                                           "v.value LIKE ?1 ESCAPE '\\') "
                                           "AS score FROM entity e) AS scored WHERE score > 0");
      // The query has one parameter, used for both the name and the field values, so a single bind
      // serves both.
      s.bind(1, contains_pattern(term));
      while (s.step()) {
        // A query yields at most one row per record, so adding one to terms here counts distinct
        // matching terms. The first match of a record creates its tally with zeros.
        Tally& t = tallies[s.int32(0)];
        t.entity_def_id = s.int32(1);
        t.score += s.int32(2);
        ++t.terms;
      }
    }
    found_.clear();
    for (const auto& entry : tallies) {
      const Tally& t = entry.second;
      // The queries cover records of all types, so this is where hidden and unrequested types drop
      // out. With two terms, a record matched by one has terms 1 and is dropped. A blank search
      // string runs no query, which leaves no tallies and no hits.
      if (t.terms == terms.size() && searched.count(t.entity_def_id))
        found_.push_back(Found{entry.first, t.entity_def_id, t.score});
    }
    // Record ids are unique here, being map keys, so ties in score are fully ordered and pages do
    // not shift between runs over the same data.
    std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) {
      return a.score != b.score ? a.score > b.score : a.dbid < b.dbid;
    });
    terms_ = std::move(terms);
    // GetHits uses these copies, so SetPage or SetPageSize after Execute has no effect on the hits
    // until Execute runs again.
    executed_page_ = page_;
    executed_page_size_ = page_size_;
    // Drops the page built for the previous execution; otherwise GetHits would go on returning it.
    hits_ = nullptr;
    executed_ = true;
  });
}

int ZRTextSearchResult::GetTotalHits() const {
  return zr_read_entry([&] {
    require_executed();
    return static_cast<int>(found_.size());
  });
}

std::u16string ZRTextSearchResult::GetExpandedSearchString() const {
  return zr_read_entry([&] {
    require_executed();
    std::u16string text;
    for (const std::u16string& term : terms_) {
      // Terms are never empty, so an empty text can only mean that the first term is still to
      // come.
      if (!text.empty()) text += u" AND ";
      text += term;
    }
    return text;
  });
}

ZRSmartPtr<ZRTextSearchHits> ZRTextSearchResult::GetHits() {
  return zr_entry([&] {
    require_executed();
    if (hits_.get()) return hits_;
    // Computed as long long because a large page number times the page size can overflow an int.
    // With 2 hits and page size 1, page 2 covers index 1 up to 2, and page 3 starts at 2, past the
    // end, so it gives null.
    const long long first = static_cast<long long>(executed_page_ - 1) * executed_page_size_;
    if (first >= static_cast<long long>(found_.size())) return ZRSmartPtr<ZRTextSearchHits>();
    const long long end =
        std::min<long long>(first + executed_page_size_, static_cast<long long>(found_.size()));
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    std::vector<ZRSmartPtr<ZRTextSearchHit>> items;
    for (long long i = first; i < end; ++i) {
      const Found& f = found_[static_cast<size_t>(i)];
      const AdEntityDef* def = u.entity_def_by_id(f.entity_def_id);
      if (!def) throw ZRException(zr_msg::kNotFound, u"A record type of the search no longer exists.");
      // Ids and scores date from Execute, but the display values and the version are read now, so
      // a record edited in between shows its new values under its old score and position.
      AdEntity record(session_, def, f.dbid);
      ZRTextSearchHit::Data data;
      data.entity_def_name = def->GetName();
      data.display_name = record.GetDisplayName();
      data.dbid = f.dbid;
      data.score = f.score;
      for (const std::u16string& name : display_fields(def)) {
        std::u16string value = record.GetFieldValue(name)->GetValue();
        // Name and value are skipped together, which keeps the two lists parallel.
        if (value.empty()) continue;
        data.field_names.push_back(name);
        data.field_values.push_back(std::move(value));
      }
      StoreStmt s(u.db(), "SELECT lock_version FROM entity WHERE id = ?1");
      s.bind(1, f.dbid);
      if (!s.step())
        throw ZRException(zr_msg::kNotFound, u"The record " + data.display_name + u" no longer exists.");
      data.version = s.int32(0);
      items.emplace_back(new ZRTextSearchHit(std::move(data)));
    }
    // Stored only once the whole page is built, so a failure midway leaves nothing cached and the
    // next call starts over.
    hits_ = new ZRTextSearchHits(std::move(items));
    return hits_;
  });
}

bool ZRSession::IsTextSearchEnabled() const {
  // The order matters: a session without a logon may have a null real_, which must be ruled out
  // before it is dereferenced.
  return zr_read_entry([&] { return real_ && real_->state().logged_on && real_->IsTextSearchEnabled(); });
}

ZRSmartPtr<ZRTextSearchDef> ZRSession::BuildTextSearch() const {
  return zr_read_entry([&] {
    ZRSmartPtr<ZRTextSearchDef> def(new ZRTextSearchDef());
    // The definition needs the session only to list the type names; no logon is required to build
    // one.
    def->session_ = real_;
    return def;
  });
}

std::vector<std::u16string> ZRTextSearchDef::GetIndexedEntityDefNames() const {
  return zr_read_entry([&] {
    std::vector<std::u16string> names;
    // Answers an empty list instead of throwing, unlike the calls that build or run a search.
    if (!session_ || !session_->state().logged_on || !session_->IsTextSearchEnabled()) return names;
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    for (const AdEntityDef* def : zrstore::session_userdb(session_).entity_defs())
      if (!def->IsFamily() && state.may_see(def)) names.push_back(def->GetName());
    return names;
  });
}

ZRSmartPtr<ZRTextSearchResult> ZRSession::BuildTextSearchResult(
    const ZRSmartPtr<ZRTextSearchDef>& def) const {
  return zr_read_entry([&] {
    const AdSession& session = logged_on(real_);
    if (!def.get()) throw ZRException(zr_msg::kInvalidArgument, u"No search definition was given.");
    if (!session.IsTextSearchEnabled())
      throw ZRException(zr_msg::kInvalidArgument, u"Text search is not enabled for this user database.");
    // The result searches in this session, even when the definition was built by another one.
    return ZRSmartPtr<ZRTextSearchResult>(new ZRTextSearchResult(real_, *def.get()));
  });
}

ZRSmartPtr<ZREntityDef> ZRSession::GetEntityDef(const std::u16string& name) const {
  return zr_read_entry([&] {
    // Called for its exception alone, so that a session without a logon is refused before its user
    // database is looked up.
    logged_on(real_);
    const AdEntityDef* def = zrstore::session_userdb(real_).entity_def(name);
    if (!def) throw ZRException(zr_msg::kNotFound, u"The user database has no record type " + name + u".");
    return ZREntityDef::Build(def);
  });
}
