// Stage 2 of the engine: indexing the middle of every file in the line table, then linking the base with
// each contributor: lines unique in both files first, then runs grown from them in both directions, then
// resynchronisation over short gaps.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_session_internal.h"

namespace {

constexpr std::int64_t resync_window = 50;
constexpr std::int64_t resync_direct_gap = 5;

class Linker {
 public:
  Linker(vexdel_session* s, int j)
      : base_(s->files[0].line_index),
        other_(s->files[j].line_index),
        to_(s->links[j].base_to),
        from_(s->links[j].to_base),
        n0_(static_cast<std::int64_t>(base_.size())),
        nj_(static_cast<std::int64_t>(other_.size())) {}

  void link(std::int64_t k, std::int64_t q) {
    to_[k] = static_cast<std::int32_t>(q);
    from_[q] = static_cast<std::int32_t>(k);
  }

  // Extends runs of consecutive equal lines from (k, q), one step at a time in direction `step`, while both
  // lines are unlinked.
  void extend(std::int64_t k, std::int64_t q, std::int64_t step) {
    while (k >= 0 && q >= 0 && k < n0_ && q < nj_ && to_[k] == vexdel_unlinked &&
           from_[q] == vexdel_unlinked && base_[k] == other_[q]) {
      link(k, q);
      k += step;
      q += step;
    }
  }

  // Whether the `count` lines after base line i and contributor line c are pairwise the same.
  bool following_agree(std::int64_t i, std::int64_t c, std::int64_t count) const {
    for (std::int64_t t = 1; t <= count; ++t) {
      if (i + t >= n0_ || c + t >= nj_ || base_[i + t] != other_[c + t]) return false;
    }
    return true;
  }

  void resynchronise() {
    std::int64_t last_base = 0, last_other = 0;
    std::int64_t i = 0;
    while (i < n0_) {
      if (to_[i] >= 0) {
        last_base = i;
        last_other = to_[i];
        ++i;
        continue;
      }
      if (to_[i] != vexdel_unlinked || i - last_base > resync_window) {
        ++i;
        continue;
      }
      std::int64_t gap = i - last_base;
      std::int64_t taken = -1;
      std::int64_t last_candidate = std::min(last_other + resync_window, nj_ - 1);
      for (std::int64_t c = last_other; c <= last_candidate; ++c) {
        if (other_[c] != base_[i]) continue;
        std::int64_t distance = c - last_other;
        if ((distance == gap && gap <= resync_direct_gap) ||
            following_agree(i, c, std::max(gap, distance) - 1)) {
          taken = c;
          break;
        }
      }
      if (taken < 0) {
        i += 2;
        continue;
      }
      extend(i, taken, 1);
      extend(i - 1, taken - 1, -1);
      if (to_[i] >= 0) {
        last_base = i;
        last_other = to_[i];
      }
      ++i;
    }
  }

  void run(VexdelLineTable& table, int j) {
    const std::uint32_t pair_bits = 1u | (1u << j);
    for (std::int64_t k = 0; k < n0_; ++k) {
      to_[k] = table.first_index(base_[k], j) == -1 ? vexdel_absent : vexdel_unlinked;
    }
    for (std::int64_t q = 0; q < nj_; ++q) {
      from_[q] = table.first_index(other_[q], 0) == -1 ? vexdel_absent : vexdel_unlinked;
    }
    for (std::int64_t k = 0; k < n0_; ++k) {
      if (to_[k] == vexdel_absent) continue;
      std::uint32_t entry = base_[k];
      if ((table.mask(entry) & pair_bits) == 0) {
        link(k, table.first_index(entry, j));
        continue;
      }
      std::int64_t p = k > 0 ? to_[k - 1] : -1;
      if (p >= 0 && p < nj_ - 1 && other_[p + 1] == entry) link(k, p + 1);
    }
    for (std::int64_t k = n0_ - 2; k >= 0; --k) {
      std::int64_t p = to_[k + 1];
      if (to_[k] == vexdel_unlinked && p > 0 && from_[p - 1] == vexdel_unlinked &&
          other_[p - 1] == base_[k]) {
        link(k, p - 1);
      }
    }
    resynchronise();
  }

 private:
  const std::vector<std::uint32_t>& base_;
  const std::vector<std::uint32_t>& other_;
  std::vector<std::int32_t>& to_;
  std::vector<std::int32_t>& from_;
  std::int64_t n0_, nj_;
};

// Enters a file's hashed lines in the line table a few lines late: the slot a line's look-up reads first is
// asked for as soon as the line is hashed, and the entry it names two lines later, so that both arrive while
// the next lines are read and hashed, where the look-up would otherwise wait for them (the table is far
// larger than the caches, and it is read at random).
class LateEntry {
 public:
  LateEntry(vexdel_session* s, int file) : s_(s), file_(file), f_(s->files[file]) {}

  void add(std::uint64_t hash, std::uint64_t keyed, std::int64_t g) {
    s_->table->prefetch(keyed);
    if (count_ == k_late) settle();
    pending_[(first_ + count_++) % k_late] = {hash, keyed, g};
    // The line two before this one has its slot by now: the entry it names is asked for next.
    if (count_ >= 3) s_->table->prefetch_entry(pending_[(first_ + count_ - 3) % k_late].keyed);
  }

  void finish() {
    while (count_ > 0) settle();
  }

 private:
  static constexpr int k_late = 4;
  struct Line {
    std::uint64_t hash, keyed;
    std::int64_t g;
  };

  void settle() {
    const Line& line = pending_[first_];
    first_ = (first_ + 1) % k_late;
    --count_;
    std::uint32_t entry = s_->table->enter(line.hash, line.keyed);
    std::int32_t& first = s_->table->first_index(entry, file_);
    if (first == -1) {
      first = static_cast<std::int32_t>(line.g);
    } else {
      s_->table->mask(entry) |= 1u << file_;
    }
    f_.line_index.push_back(entry);
    f_.last_index = line.g;
  }

  vexdel_session* s_;
  int file_;
  vexdel_file& f_;
  Line pending_[k_late] = {};
  int first_ = 0, count_ = 0;
};

}  // namespace

int vexdel_index_middle(vexdel_session* s, int file) {
  vexdel_file& f = s->files[file];
  const std::int64_t middle = f.size - s->head_bytes[file] - s->tail_bytes[file];
  if (middle <= 0) return 0;
  if (!vexdel_seek(s, file, s->head_bytes[file])) return 1;
  const std::int64_t step = middle / static_cast<std::int64_t>(vexdel_max_checkpoints);
  // At most one checkpoint a line and a step: room for them all at once, so the list is never copied to grow
  // (what is never filled is never touched).
  f.checkpoints.reserve(static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(vexdel_max_checkpoints), middle)));
  std::int64_t consumed = 0;
  std::int64_t g = 0;
  LateEntry entries(s, file);
  while (consumed < middle) {
    if (f.checkpoints.size() < vexdel_max_checkpoints &&
        consumed > static_cast<std::int64_t>(f.checkpoints.size()) * step) {
      f.checkpoints.push_back({g, s->head_bytes[file] + consumed});
    }
    vexdel_line line;
    vexdel_read_result r = vexdel_read_line(s, file, &line);
    if (r == VEXDEL_READ_FAILED) return 1;
    if (r == VEXDEL_READ_END) break;
    // Link values are 32-bit: a middle of more lines cannot be compared.
    if (g >= INT32_MAX - 1) {
      imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_NO_MEMORY, std::strerror(ENOMEM));
      return 1;
    }
    if (s->converting && s->file_codeset == 0) vexdel_detect_codeset(s, line);
    std::uint64_t hash = vexdel_line_hash(line.text, line.length, s->ignore_white_space);
    std::uint64_t keyed = vexdel_line_keyed_hash(s->key, line.text, line.length, s->ignore_white_space);
    entries.add(hash, keyed, g);
    ++g;
    consumed += static_cast<std::int64_t>(line.length);
  }
  entries.finish();
  return 0;
}

int vexdel_link(vexdel_session* s, int contributor) {
  vexdel_links& links = s->links[contributor];
  links.base_to.assign(std::max<std::size_t>(s->files[0].line_index.size(), 1), vexdel_absent);
  links.to_base.assign(std::max<std::size_t>(s->files[contributor].line_index.size(), 1), vexdel_absent);
  Linker(s, contributor).run(*s->table, contributor);
  return 0;
}
