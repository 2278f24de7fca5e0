/*
 * Reads several listings into one array of entries and turns it into events between the base,
 * listing 0, and the others. Opening fills the array in reading order; comparing sorts it and,
 * unless the listings are equal, moves complete groups to the front, by name and then by object.
 * The walk keeps its position in the set, so a set serves one walk at a time, and it marks entries
 * used as events take them.
 */
#include "lib/mgrs/compare_merge/ddiff_set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "lib/mgrs/compare_merge/ddiff_catalogue.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

struct ddiff_set {
  std::vector<ddiff_entry*> entries;
  int count = 0;  // N, the number of listings
  char** headers = nullptr;
  stg_area_t area = nullptr;
  // Distance from the current entry to the one examined next as its namesake.
  int offset = 1;
  int current_listing = 1;
  int current_entry = 0;
  // Entries before this index form complete groups; it stays 0 for identical listings, because
  // arrange is not run for them.
  int front_length = 0;
  int warned = 0;
};

namespace {

constexpr std::size_t set_area_size = 1024;
constexpr std::size_t initial_entries = 20;

bool tracing() { return imsg_get_desired_verbosity() > 2 && imsg_should_trace(ddiff_catalogue_name, 3); }

void trace_entries(const ddiff_set* s) {
  if (!tracing()) return;
  imsg_print(IMSG_KIND_TRACE, "---------Entries-----------\n", IMSG_NO_CATALOGUE);
  for (std::size_t i = 0; i < s->entries.size(); ++i) {
    const ddiff_entry* e = s->entries[i];
    imsg_print(IMSG_KIND_TRACE, "E[%d]: %s %s (%d) (%d)\n", IMSG_NO_CATALOGUE, static_cast<int>(i), e->name,
               e->oid, e->listing, e->used);
  }
  imsg_print(IMSG_KIND_TRACE, "---------------------------\n", IMSG_NO_CATALOGUE);
}

// The second key puts the entries of one name in listing order, base first, which both the group
// search and the walk rely on.
bool by_name_then_listing(const ddiff_entry* a, const ddiff_entry* b) {
  int c = std::strcmp(a->name, b->name);
  return c != 0 ? c < 0 : a->listing < b->listing;
}

bool by_oid_then_listing_then_name(const ddiff_entry* a, const ddiff_entry* b) {
  int c = std::strcmp(a->oid, b->oid);
  if (c != 0) return c < 0;
  if (a->listing != b->listing) return a->listing < b->listing;
  return std::strcmp(a->name, b->name) < 0;
}

bool same_name(const ddiff_entry* a, const ddiff_entry* b) { return std::strcmp(a->name, b->name) == 0; }
bool same_oid(const ddiff_entry* a, const ddiff_entry* b) { return std::strcmp(a->oid, b->oid) == 0; }

void warn_multiple_names(ddiff_set* s) {
  if (s->warned) return;
  s->warned = 1;
  imsg_print(IMSG_KIND_WARNING, &ddiff_catalogue, DDIFF_MSG_MULTIPLE_NAMES);
}

// Moves entries [from, end) down to `to`, shifting the entries between upward in their order.
void move_down(std::vector<ddiff_entry*>& e, int to, int from, int end) {
  // The entry at `from` becomes the first of the range: with to 0, from 1 and end 3, the entries
  // p, q, r become q, r, p.
  std::rotate(e.begin() + to, e.begin() + from, e.begin() + end);
}

// Finds the complete groups in the run [s, e) of equal keys and moves them to the front part, whose end is
// `*front`.
void gather_groups(ddiff_set* s, int start, int end, bool (*same_key)(const ddiff_entry*, const ddiff_entry*),
                   int* front) {
  std::vector<ddiff_entry*>& e = s->entries;
  const int n = s->count;
  if (end - start < n) {
    for (int k = start + 1; k < end && !s->warned; ++k) {
      if (e[k]->listing == e[start]->listing && same_oid(e[k], e[start])) warn_multiple_names(s);
    }
    return;
  }
  // `placed` is the end of the groups already gathered at the start of this run; `candidate` is
  // the index of a base entry that may open the next group.
  int placed = start;
  int candidate = -1;
  for (int i = start; i < end; ++i) {
    if (candidate >= 0) {
      // A group needs listing k standing k places after its base entry. With two listings and a
      // run of listings 0, 0, 1, the second entry breaks the first candidate and becomes one
      // itself; the third completes it, and the pair moves below the leftover entry.
      if (e[i]->listing == i - candidate && same_key(e[i], e[candidate])) {
        if (i - candidate + 1 == n) {
          move_down(e, placed, candidate, i + 1);
          placed += n;
          candidate = -1;
        }
        continue;
      }
      if (e[i]->listing == e[candidate]->listing && same_oid(e[i], e[candidate])) warn_multiple_names(s);
      candidate = -1;
    }
    if (e[i]->listing == 0) candidate = i;
  }
  int grouped = placed - start;
  if (grouped == 0) return;
  if (start != *front) move_down(e, *front, start, placed);
  *front += grouped;
}

// Names are grouped first, so an entry that kept its name in each listing is not matched by
// object. If the base has b and two other listings have c, all with one object, neither name is
// complete, but the object's run is, and b, c, c becomes a group.
void arrange(ddiff_set* s) {
  std::vector<ddiff_entry*>& e = s->entries;
  const int total = static_cast<int>(e.size());
  int front = 0;
  for (int start = 0; start < total;) {
    int end = start + 1;
    while (end < total && same_name(e[end], e[start])) ++end;
    gather_groups(s, start, end, same_name, &front);
    start = end;
  }
  std::stable_sort(e.begin() + front, e.end(), by_oid_then_listing_then_name);
  trace_entries(s);
  for (int start = front; start < total;) {
    int end = start + 1;
    while (end < total && same_oid(e[end], e[start])) ++end;
    if (!s->warned) {
      // More entries than listings must repeat a listing; otherwise a repeat shows as equal
      // neighbours, since a run of one object is sorted by listing.
      bool repeated = end - start > s->count;
      for (int k = start + 1; k < end && !repeated; ++k) repeated = e[k]->listing == e[k - 1]->listing;
      if (repeated) warn_multiple_names(s);
    }
    gather_groups(s, start, end, same_oid, &front);
    start = end;
  }
  // The walk expects an entry's namesakes right after it, so the ungrouped rest must return to
  // name order.
  std::stable_sort(e.begin() + front, e.end(), by_name_then_listing);
  trace_entries(s);
  s->front_length = front;
}

void report_no_memory() {
  imsg_print_shared(IMSG_KIND_ERROR, ddiff_catalogue_name, _tbs_cmsg_tbs_msg_table_adr(), 39);
}

// On failure the entries already added stay in the set; ddiff_set_open then closes the whole set,
// which frees them.
bool read_listing(ddiff_set* s, int index, const char* path) {
  ddiff_listing* listing = nullptr;
  if (ddiff_open(path, s->area, 0, &s->headers[index], &listing) != 0) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_TROUBLE_OPENING, path);
    return false;
  }
  for (;;) {
    int status = 0;
    ddiff_entry* entry = ddiff_read_entry(listing, s->area, &status);
    if (status == DDIFF_ENTRY_END) break;
    if (status != DDIFF_ENTRY_READ) {
      imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_TROUBLE_READING, path);
      ddiff_close(listing);
      return false;
    }
    entry->listing = index;
    // Doubles a full array, say from 20 to 40, so that the push below does not reallocate.
    if (s->entries.size() == s->entries.capacity())
      s->entries.reserve(std::max(initial_entries, 2 * s->entries.size()));
    s->entries.push_back(entry);
  }
  if (ddiff_close(listing) != 0) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_TROUBLE_OPENING, path);
    return false;
  }
  return true;
}

void reset_walk(ddiff_set* s) {
  s->offset = 1;
  s->current_listing = 1;
  s->current_entry = 0;
}

// Entry c stands only in a listing other than the base: renamed from a later base entry of the same object
// that no entry of its own name follows, else inserted.
void next_from_other(ddiff_set* s, ddiff_event* ev) {
  std::vector<ddiff_entry*>& e = s->entries;
  const int total = static_cast<int>(e.size());
  const int c = s->current_entry;
  ddiff_entry* base = nullptr;
  int found = -1;
  // Looking forward is enough: base entries before c have already been walked or used, and an
  // entry they took would not come up here.
  for (int k = c + 1; k < total; ++k) {
    if (e[k]->used || e[k]->listing != 0 || !same_oid(e[k], e[c])) continue;
    if (k == total - 1 || !same_name(e[k], e[k + 1])) {
      base = e[k];
      found = k;
      break;
    }
  }
  if (base != nullptr) base->used = 1;
  *ev = {base != nullptr ? DDIFF_RENAMED : DDIFF_INSERTED, base, e[c], e[c]->listing};
  if (tracing()) {
    if (base != nullptr) {
      imsg_print(IMSG_KIND_TRACE, "DDIFF_IRENAME %s @ %d -> %s @ %d %s (%d)\n", IMSG_NO_CATALOGUE, base->name,
                 found, e[c]->name, c, e[c]->oid, e[c]->listing);
    } else {
      imsg_print(IMSG_KIND_TRACE, "DDIFF_INSERT %s @ %d %s (%d)\n", IMSG_NO_CATALOGUE, e[c]->name, c,
                 e[c]->oid, e[c]->listing);
    }
  }
  s->current_entry = c + 1;
  s->current_listing = 1;
  s->offset = 1;
}

// Entry c is a base entry: what became of it in the current listing d.
int next_from_base(ddiff_set* s, ddiff_event* ev) {
  std::vector<ddiff_entry*>& e = s->entries;
  const int total = static_cast<int>(e.size());
  const int c = s->current_entry, d = s->current_listing;
  // Namesakes follow in listing order. With b in listings 0 and 2 of three, step d = 1 finds
  // listing 2 here, so b is missing from listing 1 and the search by object decides; step d = 2
  // finds the same entry again and matches it.
  const int t = c + s->offset;
  if (t < total && same_name(e[t], e[c])) {
    if (e[t]->listing == d) {
      bool same = same_oid(e[t], e[c]);
      e[t]->used = 1;
      *ev = {same ? DDIFF_UNCHANGED : DDIFF_OTHER_OBJECT, e[c], e[t], d};
      if (tracing()) {
        if (same) {
          imsg_print(IMSG_KIND_TRACE, "DDIFF_UNCHANGED %s @ %d %s (%d) @ %d\n", IMSG_NO_CATALOGUE, e[c]->name,
                     c, e[c]->oid, d, t);
        } else {
          imsg_print(IMSG_KIND_TRACE, "DDIFF_SNDO %s @ %d -> %s (%d) and @ %d -> %s (%d)\n",
                     IMSG_NO_CATALOGUE, e[c]->name, c, e[c]->oid, 0, t, e[t]->oid, d);
        }
      }
      ++s->offset;
      ++s->current_listing;
      return 0;
    }
    // Happens when the base holds a name twice: the second entry has listing 0 while d is 1.
    // Nothing advances, so another call fails in the same way.
    if (e[t]->listing < d) {
      imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_UNEXPECTED);
      return 1;
    }
  }
  ddiff_entry* other = nullptr;
  int found = -1;
  for (int k = c + 1; k < total; ++k) {
    if (e[k]->used || e[k]->listing != d || !same_oid(e[k], e[c])) continue;
    // A group in the front part was chosen as a whole, so its entry is taken whatever follows it.
    // For b, c, c with one object in listings 0, 1, 2, the c of listing 1 has a namesake after it
    // and would otherwise be refused, turning the rename into a deletion.
    if (k < s->front_length || k == total - 1 || !same_name(e[k], e[k + 1])) {
      other = e[k];
      found = k;
      break;
    }
  }
  if (other != nullptr) other->used = 1;
  *ev = {other != nullptr ? DDIFF_RENAMED : DDIFF_DELETED, e[c], other, d};
  if (tracing()) {
    if (other != nullptr) {
      imsg_print(IMSG_KIND_TRACE, "DDIFF_DRENAME %s @ %d -> %s @ %d %s (%d)\n", IMSG_NO_CATALOGUE, e[c]->name,
                 c, other->name, found, e[c]->oid, d);
    } else {
      imsg_print(IMSG_KIND_TRACE, "DDIFF_DELETE %s @ %d %s (not in %d)\n", IMSG_NO_CATALOGUE, e[c]->name, c,
                 e[c]->oid, d);
    }
  }
  // The offset stays, because the entry there may be the namesake in a later listing.
  ++s->current_listing;
  return 0;
}

}  // namespace

int ddiff_set_open(int listing_count, const char* const* paths, char*** header_texts, ddiff_set** out) {
  *out = nullptr;
  if (listing_count < 2) {
    // Standard output is the handshake channel.
    std::fputs("not enough dir-files to perform comparison!\n", stderr);
    return 1;
  }
  stg_area_t area = stg_create_area(set_area_size);
  ddiff_set* s = area != nullptr ? new (std::nothrow) ddiff_set : nullptr;
  char** headers =
      s != nullptr
          ? static_cast<char**>(stg_alloc(area, sizeof(char*) * static_cast<std::size_t>(listing_count)))
          : nullptr;
  // One check covers all three allocations, since each is tried only when the one before it
  // succeeded.
  if (headers == nullptr) {
    report_no_memory();
    delete s;
    stg_delete_area(area);
    return 1;
  }
  std::fill(headers, headers + listing_count, nullptr);
  s->area = area;
  s->headers = headers;
  s->count = listing_count;
  try {
    s->entries.reserve(initial_entries);
    for (int i = 0; i < listing_count; ++i) {
      if (!read_listing(s, i, paths[i])) {
        ddiff_set_close(s);
        return 1;
      }
    }
  } catch (const std::bad_alloc&) {
    report_no_memory();
    ddiff_set_close(s);
    return 1;
  }
  *header_texts = headers;
  *out = s;
  return 0;
}

int ddiff_set_compare(ddiff_set* s, int* identical) {
  s->warned = 0;
  std::vector<ddiff_entry*>& e = s->entries;
  std::stable_sort(e.begin(), e.end(), by_name_then_listing);
  trace_entries(s);
  // Identical: consecutive groups of N, one entry of every listing in order, of one name and one object.
  const std::size_t n = static_cast<std::size_t>(s->count);
  // The count alone is not enough: with two listings, a name standing twice in the base also gives
  // two entries, and the listing numbers then refuse them. An empty set has no group to refuse and
  // counts as identical.
  bool same = e.size() % n == 0;
  for (std::size_t g = 0; same && g < e.size(); g += n) {
    for (std::size_t k = 0; same && k < n; ++k) {
      same =
          e[g + k]->listing == static_cast<int>(k) && same_name(e[g + k], e[g]) && same_oid(e[g + k], e[g]);
    }
  }
  *identical = same ? 1 : 0;
  if (!same) arrange(s);
  return 0;
}

int ddiff_set_rewind(ddiff_set* s) {
  for (ddiff_entry* entry : s->entries) entry->used = 0;
  reset_walk(s);
  return 0;
}

int ddiff_set_next(ddiff_set* s, int* done, ddiff_event* ev) {
  *done = 0;
  std::vector<ddiff_entry*>& e = s->entries;
  const int total = static_cast<int>(e.size());
  // The offset needs no reset here. It passes 1 only when the entry after the current one is used,
  // and the loop below then skips that entry and resets the offset.
  if (s->current_listing >= s->count) {
    ++s->current_entry;
    s->current_listing = 1;
  }
  while (s->current_entry < total && e[s->current_entry]->used) {
    ++s->current_entry;
    s->current_listing = 1;
    s->offset = 1;
  }
  // The event is left unwritten and the used flags stay set; ddiff_set_rewind must clear them
  // before a further walk.
  if (s->current_entry >= total) {
    *done = 1;
    reset_walk(s);
    return 0;
  }
  while (s->current_entry + s->offset < total - 1 && e[s->current_entry + s->offset]->used) ++s->offset;
  trace_entries(s);
  if (tracing()) {
    imsg_print(IMSG_KIND_TRACE, "next: cur_ent = %d, cur_dir = %d, offset = %d\n", IMSG_NO_CATALOGUE,
               s->current_entry, s->current_listing, s->offset);
  }
  if (e[s->current_entry]->listing != 0) {
    next_from_other(s, ev);
    return 0;
  }
  return next_from_base(s, ev);
}

int ddiff_set_close(ddiff_set* s) {
  if (s == nullptr) return 0;
  // Copied out before the set is deleted. Deleting the area ends the entries and header texts, so
  // pointers taken from events must not be used afterwards.
  stg_area_t area = s->area;
  delete s;
  stg_delete_area(area);
  return 0;
}
