/*
 * Serves registry reads by turning rows of the site database into entries, which are maps from
 * field number to text, and handing them out in batches. The listing call and both finds go
 * through walk and differ only in the test they apply to an entry. The first call gathers and
 * filters the whole list into a cursor, and later calls only take from it. Entries are allocated
 * one by one and belong to the caller. The default region is kept apart from this, per process and
 * home.
 */
#include "platform/vcstore/site/rgy.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

// A field the kind does not have is missing from the map, while one without a value is present as
// empty text; the readers report only the first as not found.
struct rgy_entry_s {
  int kind;
  std::map<int, std::string> fields;
};

// Holds what has not been handed out yet, so deleting a cursor frees just the remainder.
struct rgy_cursor_s {
  std::deque<rgy_entry_s> pending;
};

namespace vcstore {
namespace {

const char* const kNoGpath = "<no-gpath>";

std::string or_no_gpath(const std::string& path) { return path.empty() ? kNoGpath : path; }

// Region names handed out stay valid for the life of the process.
const char* interned(const std::string& name) {
  // Elements of a std::set do not move when others are inserted, so the pointers stay good, and
  // asking again for a name gives the same pointer. The set is never deleted, which keeps them
  // valid during exit as well.
  static std::set<std::string>* names = new std::set<std::string>;
  return names->insert(name).first->c_str();
}

// The region this process chose as its default, and the home whose region it is: a region is a region of
// one site, so the choice ends when the process works in another home and that home's own default holds.
struct ProcessRegion {
  std::string home;
  std::string region;
};

ProcessRegion& process_default_region() {
  static ProcessRegion* r = new ProcessRegion;
  return *r;
}

// One view row yields either an object or a tag entry, depending on the kind. Column numbers
// follow the SELECT list, so a change there has to be carried into the reads below.
void add_view_entries(int kind, const std::string& region, std::deque<rgy_entry_s>& out) {
  SqliteStmt q(site_db().handle(),
               "SELECT region, host, storage, global_path, tag, comment, uuid, kind_words, owner FROM view "
               "WHERE ?1 = '' OR region = ?1 ORDER BY id");
  // Object entries belong to no region: binding empty text makes the first half of the WHERE
  // clause true for every row.
  q.bind_utf8(1, kind == RGY_VIEW_TAG ? region : std::string());
  while (q.step()) {
    rgy_entry_s e{kind, {}};
    e.fields[3] = q.utf8(1);
    e.fields[14] = q.utf8(6);
    e.fields[23] = q.utf8(8);
    if (kind == RGY_VIEW_TAG) {
      e.fields[1] = q.utf8(0);
      e.fields[2] = or_no_gpath(q.utf8(3));
      e.fields[10] = q.utf8(4);
      e.fields[11] = q.utf8(5);
    } else {
      e.fields[5] = absolute_path(q.utf8(2));
      e.fields[18] = q.utf8(7);
    }
    out.push_back(std::move(e));
  }
}

// Entries come from two sources, first the vob table and then the further replica or tag rows, so
// a walk shows them in that order.
void add_vob_entries(int kind, const std::string& region, std::deque<rgy_entry_s>& out) {
  SqliteStmt q(
      site_db().handle(),
      "SELECT region, host, storage, global_path, tag, comment, replica_uuid, family_uuid, kind_words, "
      "public, mount_options FROM vob WHERE ?1 = '' OR region = ?1 ORDER BY id");
  q.bind_utf8(1, kind == RGY_VOB_TAG ? region : std::string());
  while (q.step()) {
    rgy_entry_s e{kind, {}};
    e.fields[3] = q.utf8(1);
    e.fields[16] = q.utf8(6);
    if (kind == RGY_VOB_TAG) {
      e.fields[1] = q.utf8(0);
      e.fields[2] = or_no_gpath(q.utf8(3));
      // Column 9 is "public"; any nonzero value reads as public.
      e.fields[6] = q.int64(9) ? "public" : "private";
      e.fields[7] = q.utf8(10);
      e.fields[10] = q.utf8(4);
      e.fields[11] = q.utf8(5);
    } else {
      e.fields[5] = absolute_path(q.utf8(2));
      e.fields[15] = q.utf8(7);
      e.fields[18] = q.utf8(8);
    }
    out.push_back(std::move(e));
  }
  // Then the entries the registry holds beyond the repository records: replicas kept at other sites, and
  // further tags.
  if (kind == RGY_VOB_OBJECT) {
    for (const VobReplicaRow& row : all_vob_replica_rows()) {
      out.push_back(rgy_entry_s{kind,
                                {{3, row.host},
                                 {5, row.host_path},
                                 {15, row.family_uuid},
                                 {16, row.replica_uuid},
                                 {18, row.kind_words}}});
    }
    // Leaves before the tag rows, which must not turn up among object entries.
    return;
  }
  for (const VobTagRow& row : vob_tag_rows(region)) {
    out.push_back(rgy_entry_s{kind,
                              {{1, row.region},
                               {2, or_no_gpath(row.global_path)},
                               {3, row.host},
                               {6, row.is_public ? "public" : "private"},
                               {7, row.mount_options},
                               {10, row.tag},
                               {11, row.comment},
                               {16, row.replica_uuid}}});
  }
}

// A null region becomes empty text, which means every region. The region kind ignores the argument
// and lists by name.
std::deque<rgy_entry_s> all_entries(int kind, const char* region_arg) {
  std::string region = region_arg ? region_arg : "";
  std::deque<rgy_entry_s> out;
  switch (kind) {
    case RGY_VIEW_OBJECT:
    case RGY_VIEW_TAG: add_view_entries(kind, region, out); break;
    case RGY_VOB_OBJECT:
    case RGY_VOB_TAG: add_vob_entries(kind, region, out); break;
    case RGY_REGION: {
      SqliteStmt q(site_db().handle(), "SELECT name, comment FROM region ORDER BY name");
      while (q.step()) out.push_back(rgy_entry_s{kind, {{10, q.utf8(0)}, {11, q.utf8(1)}}});
      break;
    }
    default: throw VcsError(TBS_ST_INVALID, "no such entry kind");
  }
  return out;
}

// Hands out the next batch of an open cursor, or closes it when nothing is left.
int next_batch(rgy_cursor_t* cursor, int max, rgy_entry_t* entries, int* count) {
  rgy_cursor_s* c = *cursor;
  int n = 0;
  // Tested before anything is handed out, so a batch that takes the last entry leaves the cursor
  // open. With 5 entries and max 2 the calls give 2, 2 and 1; the fourth gives 0 and closes. When
  // nothing matched, the first call already closes.
  if (c->pending.empty()) {
    delete c;
    *cursor = nullptr;
  } else {
    for (; n < max && !c->pending.empty(); ++n) {
      // Moved into an allocation of its own, so it outlives the cursor; the caller releases it
      // with rgy_delete_entry.
      entries[n] = new rgy_entry_s(std::move(c->pending.front()));
      c->pending.pop_front();
    }
  }
  *count = n;
  return 0;
}

// Runs one step of a walk or find. A null cursor means a first call, which takes the snapshot;
// with an open cursor the kind, region and match are not looked at again, so changing them midway
// has no effect.
template <class Match>
int walk(const char* name, int kind, const char* region, rgy_cursor_t* cursor, int max, rgy_entry_t* entries,
         int* count, Match&& match) {
  // Set before the checks, so a caller that loops over count sees no entries after a failure.
  if (count) *count = 0;
  if (!cursor || !entries || !count || max <= 0) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    // Comes before the cursor is touched, so a forced failure leaves a walk where it was.
    if (int code = fail_point(name)) return code;
    if (!*cursor) {
      // Held by a unique_ptr until the list is complete, so an exception while reading the rows
      // frees it and leaves the caller's cursor null.
      auto c = std::make_unique<rgy_cursor_s>();
      for (rgy_entry_s& e : all_entries(kind, region))
        if (match(e)) c->pending.push_back(std::move(e));
      *cursor = c.release();
    }
    return next_batch(cursor, max, entries, count);
  });
}

}  // namespace

std::string default_region() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const ProcessRegion& chosen = process_default_region();
  // A region chosen while working in one home is passed over in another, and counts again if the
  // process returns to the first.
  if (!chosen.region.empty() && chosen.home == home()) return chosen.region;
  return site_setting("default_region");
}

}  // namespace vcstore

using namespace vcstore;

extern "C" {

int rgy_get_default_region(const char** region) {
  if (!region) return TBS_ST_INVALID;
  *region = nullptr;
  return vcs_call("rgy_get_default_region", [&]() -> int {
    if (int code = fail_point("rgy_get_default_region")) return code;
    // This string ends with the call, so the caller gets the interned copy instead.
    std::string name = default_region();
    if (name.empty()) return TBS_ST_NOT_FOUND;
    *region = interned(name);
    return 0;
  });
}

int rgy_set_process_default_region(const char* region) {
  if (!region || !*region) return TBS_ST_INVALID;
  return vcs_call("rgy_set_process_default_region", [&]() -> int {
    if (!region_exists(region)) return TBS_ST_NOT_FOUND;
    // Home and region are stored together, because default_region honours the choice only while
    // the home is the same.
    process_default_region() = ProcessRegion{home(), region};
    return 0;
  });
}

// The unnamed second argument, the flags, is ignored here and in both finds.
int rgy_get_entry(int kind, int, const char* region, rgy_cursor_t* cursor, int max, rgy_entry_t* entries,
                  int* count) {
  return walk("rgy_get_entry", kind, region, cursor, max, entries, count,
              [](const rgy_entry_s&) { return true; });
}

int rgy_findbystring_entry(int kind, int, const char* region, int field, const char* value,
                           rgy_cursor_t* cursor, int max, rgy_entry_t* entries, int* count) {
  if (!value) return TBS_ST_INVALID;
  // A VOB tag matches in either separator form, as every call taking a VOB tag reads it.
  const bool vob_tag = kind == RGY_VOB_TAG && field == 10;
  // Both sides are brought to the slash form, so "\sample" and "/sample" find the same tag. Other
  // fields are compared exactly as given.
  const std::string wanted = vob_tag ? slash_path(value) : value;
  return walk("rgy_findbystring_entry", kind, region, cursor, max, entries, count, [&](const rgy_entry_s& e) {
    auto f = e.fields.find(field);
    // An entry that lacks the field does not match, even when the wanted text is empty.
    return f != e.fields.end() && (vob_tag ? slash_path(f->second.c_str()) : f->second) == wanted;
  });
}

int rgy_findbyuuid_entry(int kind, int, const char* region, int field, const tbs_uuid_t* uuid,
                         rgy_cursor_t* cursor, int max, rgy_entry_t* entries, int* count) {
  if (!uuid) return TBS_ST_INVALID;
  tbs_uuid_t wanted = *uuid;
  // Test aid: the find matches nothing, as for a replica the registry does not know.
  bool none = false;
  {
    // The test aid is read outside walk's vcs_call, so the lock is taken here. Reading it once
    // makes one call treat all entries alike.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    none = fail_point("rgy_findbyuuid_entry.none") != 0;
  }
  return walk("rgy_findbyuuid_entry", kind, region, cursor, max, entries, count, [&](const rgy_entry_s& e) {
    if (none) return false;
    auto f = e.fields.find(field);
    tbs_uuid_t u;
    // The order matters: u is filled only by a successful parse, so text that is no uuid counts as
    // no match and u is not compared.
    return f != e.fields.end() && tbs_str_to_uuid(f->second.c_str(), &u) == 0 && tbs_uuid_eq(&u, &wanted);
  });
}

// Meant for leaving a walk early. A walk that ran to its end has already set the cursor to null,
// so closing again does nothing. Entries already handed out are not affected.
int rgy_close_cursor(rgy_cursor_t* cursor) {
  if (cursor && *cursor) {
    delete *cursor;
    *cursor = nullptr;
  }
  return 0;
}

// Hands out a pointer into the entry's own map without copying, so it ends with rgy_delete_entry.
int rgy_getstring_from_entry_const(rgy_entry_t entry, int field, const char** text) {
  if (!entry || !text) return TBS_ST_INVALID;
  auto f = entry->fields.find(field);
  if (f == entry->fields.end()) return TBS_ST_NOT_FOUND;
  *text = f->second.c_str();
  return 0;
}

int rgy_getstring_from_entry(rgy_entry_t entry, int field, size_t size, char* buffer) {
  const char* text = nullptr;
  if (!buffer) return TBS_ST_INVALID;
  if (int code = rgy_getstring_from_entry_const(entry, field, &text)) return code;
  size_t length = std::strlen(text);
  // The terminator needs room too: a text of 5 characters fits a size of 6 but not 5. On failure
  // the buffer is left untouched.
  if (length >= size) return TBS_ST_INVALID;
  std::memcpy(buffer, text, length + 1);
  return 0;
}

int rgy_getuuid_from_entry(rgy_entry_t entry, int field, tbs_uuid_t* uuid) {
  const char* text = nullptr;
  if (!uuid) return TBS_ST_INVALID;
  if (int code = rgy_getstring_from_entry_const(entry, field, &text)) return code;
  // A field that is present but holds no uuid gives the parser's code, not "not found".
  return tbs_str_to_uuid(text, uuid);
}

int rgy_getuuid_from_entry_fast(rgy_entry_t entry, int field, tbs_uuid_t* uuid) {
  return rgy_getuuid_from_entry(entry, field, uuid);
}

// Deleting a null entry does nothing.
void rgy_delete_entry(rgy_entry_t entry) { delete entry; }

}  // extern "C"
