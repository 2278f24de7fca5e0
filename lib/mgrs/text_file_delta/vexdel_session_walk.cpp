// Stage 3 of the engine: the walk of regions over the links, and fetching the text of middle lines.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "lib/mgrs/compare_merge/vexdel_convert_line.h"
#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_session.h"
#include "lib/mgrs/text_file_delta/vexdel_session_internal.h"

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
// Beyond these distances a pair of crossing runs is taken as the obvious move without looking ahead.
constexpr std::int64_t far_move = 48;
constexpr std::int64_t near_move = 24;
// Bounds the cost of breaking a tie: beyond this many runs classify falls back on comparing
// distances.
constexpr int lookahead_runs = 3;

std::int64_t middle_count(const vexdel_session* s, int file) { return s->files[file].middle_count(); }

// Length of the run of base lines from `p` that, towards contributor j, are all linked to consecutive lines
// or all not linked.
std::int64_t base_run_towards(const vexdel_session* s, int j, std::int64_t p) {
  const std::vector<std::int32_t>& to = s->links[j].base_to;
  const std::int64_t n0 = middle_count(s, 0);
  if (p >= n0) return 0;
  bool linked = to[p] >= 0;
  // With links 4, 5, 9 from p the run is 2, since 9 does not follow 5.
  std::int64_t r = 1;
  while (p + r < n0 && (linked ? to[p + r] == to[p + r - 1] + 1 : to[p + r] < 0)) ++r;
  return r;
}

// The base run of the walk: consecutive or unlinked towards every contributor at once.
std::int64_t measure_base_run(const vexdel_session* s, std::int64_t p) {
  const std::int64_t n0 = middle_count(s, 0);
  if (p >= n0) return 0;
  std::int64_t r = 1;
  for (; p + r < n0; ++r) {
    bool breaks = false;
    for (int j = 1; j < s->file_count && !breaks; ++j) {
      const std::vector<std::int32_t>& to = s->links[j].base_to;
      // The link of the first line fixes which kind of run is followed for contributor j. Links 0,
      // 1, 2 towards one and 0, -1, -1 towards another give a run of 1.
      breaks = to[p] >= 0 ? to[p + r] != to[p + r - 1] + 1 : to[p + r] >= 0;
    }
    if (breaks) break;
  }
  return r;
}

// Like base_run_towards, seen from the contributor's side, but cut off at `limit` lines. The
// result is 0 past the contributor's last middle line.
std::int64_t contributor_run(const vexdel_session* s, int j, std::int64_t p, std::int64_t limit) {
  const std::vector<std::int32_t>& from = s->links[j].to_base;
  const std::int64_t nj = middle_count(s, j);
  if (p >= nj || limit <= 0) return 0;
  bool linked = from[p] >= 0;
  std::int64_t r = 1;
  while (r < limit && p + r < nj && (linked ? from[p + r] == from[p + r - 1] + 1 : from[p + r] < 0)) ++r;
  return r;
}

// 1 plus the linked runs among at most three runs from `from` up to `until`.
int linked_runs_base(const vexdel_session* s, int j, std::int64_t from, std::int64_t until) {
  int count = 1;
  // The bound is tested where a run starts, so a run beginning before `until` counts even if it
  // reaches beyond it.
  for (int seen = 0; seen < lookahead_runs && from < until; ++seen) {
    std::int64_t r = base_run_towards(s, j, from);
    if (r == 0) break;
    if (s->links[j].base_to[from] >= 0) ++count;
    from += r;
  }
  return count;
}

int linked_runs_contributor(const vexdel_session* s, int j, std::int64_t from, std::int64_t until) {
  int count = 1;
  for (int seen = 0; seen < lookahead_runs && from < until; ++seen) {
    std::int64_t r = contributor_run(s, j, from, unlimited);
    if (r == 0) break;
    if (s->links[j].to_base[from] >= 0) ++count;
    from += r;
  }
  return count;
}

// Decides what the current runs of the base and contributor j mean to each other. Here e is the
// base line that the contributor's next line is linked to, f the contributor line that the next
// base line is linked to, and -1 stands for no link. Empty runs are settled first, then unlinked
// ones, so from the comparison of f with pj onwards both links exist.
int classify(const vexdel_session* s, int j) {
  const std::int64_t p0 = s->walk_position[0], r0 = s->walk_run[0];
  const std::int64_t pj = s->walk_position[j], rj = s->walk_run[j];
  const std::int64_t nj = middle_count(s, j);
  const std::int64_t e = pj < nj ? s->links[j].to_base[pj] : -1;
  const std::int64_t f = p0 < middle_count(s, 0) ? s->links[j].base_to[p0] : -1;
  // An empty base run means the base is used up, so whatever the contributor still has is an
  // insertion.
  if (r0 == 0) return e >= 0 ? VEXDEL_INSERT_MOVED : VEXDEL_INSERTED;
  if (rj == 0) return f >= 0 ? VEXDEL_DELETE_MOVED : VEXDEL_DELETED;
  if (f < 0) return e < 0 ? VEXDEL_CHANGED : VEXDEL_DELETED;
  if (e < 0) return VEXDEL_INSERTED;
  if (f == pj) return VEXDEL_UNCHANGED;
  // The base run's counterpart was already passed in the contributor, so it can no longer be met
  // in step. The next test is the same case with the sides swapped.
  if (f < pj) return VEXDEL_DELETE_MOVED;
  if (e < p0) return VEXDEL_INSERT_MOVED;
  // With p0 = pj = 10, e = 70 and f = 12, the partner in the base is 60 lines off and the one in
  // the contributor 2, so the contributor's run is the one that moved.
  if (e - p0 >= far_move && f - pj <= near_move) return VEXDEL_INSERT_MOVED;
  if (e - p0 <= near_move && f - pj >= far_move) return VEXDEL_DELETE_MOVED;
  // Counts the linked runs that would be skipped on each side to reach the partner. The side with
  // fewer is walked forward, which gives up fewer matches.
  int g = linked_runs_base(s, j, p0 + r0, e);
  int h = linked_runs_contributor(s, j, pj + rj, f);
  if (h < g) return VEXDEL_INSERT_MOVED;
  if (h > g) return VEXDEL_DELETE_MOVED;
  // On equal counts the shorter distance wins, and equal distances go to the deletion.
  return e - p0 <= f - pj ? VEXDEL_DELETE_MOVED : VEXDEL_INSERT_MOVED;
}

// Returns the lowest contributor whose kind is in `wanted`. The order within `wanted` carries no
// rank, so a kind that must win needs a call of its own. 0 can mean none because file 0 is the
// base.
int pick(const int* kinds, int file_count, std::initializer_list<int> wanted) {
  for (int j = 1; j < file_count; ++j) {
    for (int w : wanted) {
      if (kinds[j] == w) return j;
    }
  }
  return 0;
}

void fill_region(const vexdel_session* s, int j, int kind, vexdel_region* region) {
  const std::int64_t H = s->head_lines;
  const std::int64_t p0 = s->walk_position[0], r0 = s->walk_run[0];
  const std::int64_t pj = s->walk_position[j], rj = s->walk_run[j];
  region->kind = kind;
  region->file = j;
  region->moved_first = region->moved_last = 0;
  bool base_empty = kind == VEXDEL_INSERTED || kind == VEXDEL_INSERT_MOVED;
  bool other_empty = kind == VEXDEL_DELETED || kind == VEXDEL_DELETE_MOVED;
  region->base_first = base_empty ? H + p0 : H + p0 + 1;
  region->base_last = base_empty ? H + p0 : H + p0 + r0;
  region->other_first = other_empty ? H + pj : H + pj + 1;
  region->other_last = other_empty ? H + pj : H + pj + rj;
  if (kind == VEXDEL_INSERT_MOVED) {
    // classify gives this kind only when the contributor's line is linked, so e is not negative
    // here, and a linked run maps to consecutive base lines.
    std::int64_t e = s->links[j].to_base[pj];
    region->moved_first = H + e + 1;
    region->moved_last = H + e + rj;
  } else if (kind == VEXDEL_DELETE_MOVED) {
    std::int64_t f = s->links[j].base_to[p0];
    region->moved_first = H + f + 1;
    region->moved_last = H + f + r0;
  }
}

void record(vexdel_session* s, const vexdel_region& r) {
  const std::int64_t H = s->head_lines;
  const bool moved = r.kind == VEXDEL_INSERT_MOVED || r.kind == VEXDEL_DELETE_MOVED;
  try {
    // Numbers are stored relative to the middle, and replay adds the head again. The moved range
    // needs the test because its 0 for "none" would otherwise turn negative.
    s->recorded.push_back(
        {static_cast<std::int32_t>(r.base_first - H), static_cast<std::int32_t>(r.base_last - H),
         static_cast<std::int32_t>(r.other_first - H), static_cast<std::int32_t>(r.other_last - H),
         static_cast<std::int32_t>(moved ? r.moved_first - H : 0),
         static_cast<std::int32_t>(moved ? r.moved_last - H : 0), static_cast<std::uint8_t>(r.kind),
         static_cast<std::uint8_t>(r.file)});
  } catch (const std::bad_alloc&) {
    // Without room for the record the next walk works the regions out again.
    s->recording = false;
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<vexdel_recorded_region>().swap(s->recorded);
  }
}

void replay(const vexdel_session* s, const vexdel_recorded_region& r, vexdel_region* region) {
  const std::int64_t H = s->head_lines;
  const bool moved = r.kind == VEXDEL_INSERT_MOVED || r.kind == VEXDEL_DELETE_MOVED;
  region->kind = r.kind;
  region->file = r.file;
  region->base_first = H + r.base_first;
  region->base_last = H + r.base_last;
  region->other_first = H + r.other_first;
  region->other_last = H + r.other_last;
  region->moved_first = moved ? H + r.moved_first : 0;
  region->moved_last = moved ? H + r.moved_last : 0;
}

}  // namespace

int vexdel_session_rewind(vexdel_session* s, std::int64_t* head_lines, std::int64_t* tail_lines) {
  // Marking each contributor done makes the first call for a region measure the first base run.
  // The zero run lengths keep that step from moving the base position.
  for (int i = 0; i < s->file_count; ++i) {
    s->walk_position[i] = 0;
    s->walk_run[i] = 0;
    s->walk_done[i] = 1;
  }
  // A walk depends on nothing before it but whether the last one left off after an insertion of moved
  // lines: one that starts as a whole walk ends is the recorded one.
  const bool as_recorded = s->prefer_insert_moved == 0;
  s->replaying = s->recorded_whole && as_recorded;
  s->replay_at = 0;
  if (!s->recorded_whole) {
    // Drops what an unfinished earlier walk had recorded, so its regions don't come twice.
    s->recorded.clear();
    s->recording = s->compared && as_recorded;
  }
  *head_lines = s->head_lines;
  *tail_lines = s->tail_lines;
  return 0;
}

int vexdel_session_next_region(vexdel_session* s, int* done, vexdel_region* region) {
  *done = 0;
  // Without a successful comparison there are no links to walk.
  if (!s->compared) {
    *done = 1;
    return 1;
  }
  // The flag is kept in step with a live walk, so leaving a replay early or finishing it affects
  // the next rewind in the same way.
  if (s->replaying) {
    if (s->replay_at == s->recorded.size()) {
      *done = 1;
      s->prefer_insert_moved = 0;
      return 0;
    }
    replay(s, s->recorded[s->replay_at++], region);
    s->prefer_insert_moved = region->kind == VEXDEL_INSERT_MOVED;
    return 0;
  }
  const int n = s->file_count;
  const std::int64_t n0 = middle_count(s, 0);
  bool all_done = true;
  for (int j = 1; j < n; ++j) all_done = all_done && s->walk_done[j];
  // The base moves on once each contributor has dealt with its current run. Contributor runs are
  // measured afresh, since their limit depends on the new base position.
  if (all_done && s->walk_position[0] < n0) {
    s->walk_position[0] += s->walk_run[0];
    for (int j = 1; j < n; ++j) {
      s->walk_done[j] = 0;
      s->walk_run[j] = 0;
    }
    s->walk_run[0] = measure_base_run(s, s->walk_position[0]);
  }
  const std::int64_t p0 = s->walk_position[0];
  const bool base_exhausted = p0 >= n0;
  int kinds[vexdel_max_files];
  for (int j = 1; j < n; ++j) {
    kinds[j] = -1;
    // Past the end of the base the done marks are ignored, so that lines left over in a
    // contributor still come out as insertions.
    if (!base_exhausted && s->walk_done[j]) continue;
    if (s->walk_run[j] == 0) {
      std::int64_t pj = s->walk_position[j];
      bool tied = pj < middle_count(s, j) && s->links[j].to_base[pj] == p0;
      // When the two runs start on linked lines the contributor's is capped at the base run, which
      // another contributor may have cut short. A contributor run of 7 against a base run of 3 is
      // taken as 3, keeping both sides of an unchanged region in step.
      s->walk_run[j] = contributor_run(s, j, pj, tied ? s->walk_run[0] : unlimited);
    }
    if (s->walk_run[j] == 0 && s->walk_run[0] == 0) {
      s->walk_done[j] = 1;
      continue;
    }
    kinds[j] = classify(s, j);
  }
  // Insertions go ahead of the other kinds, and the kind inserted last is tried first, so like
  // insertions from several contributors come together.
  int first = s->prefer_insert_moved ? VEXDEL_INSERT_MOVED : VEXDEL_INSERTED;
  int second = s->prefer_insert_moved ? VEXDEL_INSERTED : VEXDEL_INSERT_MOVED;
  int j = pick(kinds, n, {first});
  if (j == 0) j = pick(kinds, n, {second});
  if (j != 0) {
    s->prefer_insert_moved = kinds[j] == VEXDEL_INSERT_MOVED;
  } else {
    s->prefer_insert_moved = 0;
    // Unchanged regions wait until no contributor has a difference left for this base run.
    j = pick(kinds, n, {VEXDEL_CHANGED, VEXDEL_DELETED, VEXDEL_DELETE_MOVED});
    if (j == 0) j = pick(kinds, n, {VEXDEL_UNCHANGED});
  }
  if (j == 0) {
    *done = 1;
    // The record counts as whole only if recording lasted to the end; record() switches it off
    // when memory runs out.
    s->recorded_whole = s->recording;
    s->recording = false;
    return 0;
  }
  fill_region(s, j, kinds[j], region);
  if (s->recording) record(s, *region);
  switch (kinds[j]) {
    case VEXDEL_UNCHANGED:
    case VEXDEL_CHANGED:
      s->walk_position[j] += s->walk_run[j];
      s->walk_run[j] = 0;
      s->walk_done[j] = 1;
      break;
    case VEXDEL_INSERTED:
    // The contributor isn't marked done, so its next run is held against the same base run on the
    // next call.
    case VEXDEL_INSERT_MOVED:
      s->walk_position[j] += s->walk_run[j];
      s->walk_run[j] = 0;
      break;
    // A deletion uses up the base run alone. The contributor stays where it is and meets the next
    // base run.
    default: s->walk_done[j] = 1; break;
  }
  return 0;
}

namespace {

// A middle line's text as vexdel_session_get_line gives it, with its length.
const char* fetch_line(vexdel_session* s, int file, std::int64_t line_number, std::size_t* length) {
  if (s == nullptr || file < 0 || file >= s->file_count) return nullptr;
  vexdel_file& f = s->files[file];
  const std::int64_t H = s->head_lines;
  if (line_number <= H || line_number > H + f.last_index + 1) return nullptr;
  const std::int64_t k = line_number - H - 1;
  std::int64_t index = 0;
  std::int64_t position = s->head_bytes[file];
  bool direct = false;
  if (k == 0) {
    // from the head
  } else if (static_cast<std::int64_t>(f.checkpoints.size()) == f.last_index) {
    // There is one checkpoint for each line after the first, so the entry for line k sits at k - 1
    // and a single read is enough.
    index = f.checkpoints[k - 1].index;
    position = f.checkpoints[k - 1].position;
    direct = true;
  } else if (k == f.cache_next_index) {
    // The line after the last one fetched: reading on in order needs no search.
    index = k;
    position = f.cache_position;
  } else {
    auto after = std::upper_bound(f.checkpoints.begin(), f.checkpoints.end(), k,
                                  [](std::int64_t v, const vexdel_checkpoint& c) { return v < c.index; });
    if (after != f.checkpoints.begin()) {
      index = (after - 1)->index;
      position = (after - 1)->position;
    }
  }
  if (!vexdel_seek(s, file, position)) return nullptr;
  vexdel_line line{nullptr, 0, false};
  for (; index <= k; ++index) {
    vexdel_read_result r = vexdel_read_line(s, file, &line);
    if (r == VEXDEL_READ_FAILED) return nullptr;
    if (r == VEXDEL_READ_END) {
      imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_UNEXPECTED_EOF, f.name.c_str());
      return nullptr;
    }
  }
  if (!direct) {
    // Taken after the read, the position is that of the following line.
    f.cache_next_index = k + 1;
    f.cache_position = f.reader.position();
  }
  *length = line.length;
  if (!s->converting) return line.text;
  // The codeset found in the first recognised line then serves all files of the session. An
  // unknown one is not kept, so the next line is examined again.
  if (s->file_codeset == 0) {
    int codeset = codeset_detect(line.text, line.length);
    if (codeset == CODESET_UNKNOWN) {
      imsg_print(IMSG_KIND_WARNING, &vexdel_catalogue, VEXDEL_MSG_UNKNOWN_CODESET, line.text);
      return line.text;
    }
    s->file_codeset = codeset;
  }
  // The buffer is handed over by address and may come back as a different one, so ownership is
  // given up for the call and taken back after it.
  char* buffer = s->conversion_buffer.release();
  std::size_t converted = 0;
  const char* text = vexdel_convert_line(s->converter, s->file_codeset, s->locale_codeset, line.text,
                                         line.length, &buffer, &s->conversion_size, &converted);
  s->conversion_buffer.reset(buffer);
  // A failed conversion falls back to the raw text, whose length is already set.
  if (text == nullptr) return line.text;
  *length = std::strlen(text);
  return text;
}

}  // namespace

const char* vexdel_session_get_line(vexdel_session* s, int file, std::int64_t line_number) {
  std::size_t length = 0;
  return fetch_line(s, file, line_number, &length);
}

// Appends to `text` without clearing it. On a failure the lines fetched so far stay in it and 1 is
// returned; an empty range succeeds and adds nothing.
int vexdel_session_get_lines(vexdel_session* s, int file, std::int64_t first, std::int64_t last,
                             std::string* text) {
  for (std::int64_t n = first; n <= last; ++n) {
    std::size_t length = 0;
    const char* line = fetch_line(s, file, n, &length);
    if (line == nullptr) return 1;
    // Room for all the lines at the first one's length: a run of like lines takes one allocation.
    if (n == first) text->reserve(text->size() + length * static_cast<std::size_t>(last - first + 1));
    text->append(line, length);
  }
  return 0;
}
