/*
 * Compares texts line by line and combines two edited versions of a base. split_lines feeds
 * diff_lines, which strips the common start and end and passes the rest to diff_middle. The hunks
 * come out in ascending order with at least one equal line between neighbours, and merge3 relies
 * on that order as it walks the base-to-from and base-to-to lists side by side. normal_diff prints
 * the same hunks as text. Nothing is kept between calls.
 */
#include "platform/vcstore/vob/content/line_merge.h"

#include <algorithm>
#include <cstdint>

namespace vcstore {
namespace {

// The most cells of the table of common-subsequence lengths one comparison may use (4 bytes each).
const size_t kMaxCells = size_t(1) << 22;

void diff_middle(const std::vector<std::string>& a, size_t a0, size_t a1, const std::vector<std::string>& b,
                 size_t b0, size_t b1, std::vector<LineHunk>& out) {
  // Dividing the limit, instead of multiplying n by m + 1, keeps the check from overflowing. With
  // m = 2047 the quotient is 2048, so 2048 old lines still get a table and 2049 become one hunk.
  size_t n = a1 - a0, m = b1 - b0;
  if (n == 0 && m == 0) return;
  if (n == 0 || m == 0 || n > kMaxCells / (m + 1)) {
    out.push_back({a0, a1, b0, b1});
    return;
  }
  // lcs[i][j]: the length of a longest common subsequence of a[a0+i..a1) and b[b0+j..b1).
  std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
  // Filled from the end backwards because a cell needs its right, lower and diagonal neighbours.
  // The extra last row and column stay 0 and stand for an exhausted side.
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      at(i, j) = a[a0 + i] == b[b0 + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  size_t i = 0, j = 0;
  LineHunk open{};
  bool in_hunk = false;
  // A hunk's ends are known only once an equal line, or the end of both ranges, is reached, so
  // they are filled in here and not in begin.
  auto close = [&]() {
    if (in_hunk) {
      open.old_end = a0 + i;
      open.new_end = b0 + j;
      out.push_back(open);
      in_hunk = false;
    }
  };
  auto begin = [&]() {
    if (!in_hunk) {
      open = {a0 + i, 0, b0 + j, 0};
      in_hunk = true;
    }
  };
  // On a tie the new line is taken first: x,y against y,x gives an insertion of y before x, then a
  // deletion of y after it. Testing i == n before the table lookup keeps at(i + 1, j) inside the
  // table.
  while (i < n || j < m) {
    if (i < n && j < m && a[a0 + i] == b[b0 + j]) {
      close();
      ++i;
      ++j;
    } else if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
      begin();
      ++j;
    } else {
      begin();
      ++i;
    }
  }
  // A hunk that runs to the end of the range meets no equal line to close it and would be lost
  // without this call.
  close();
}

std::string range_text(size_t begin, size_t end) {
  // Normal-form line ranges: 1-based, "n" or "first,last"; an empty range names the line before it.
  if (end <= begin) return std::to_string(begin);
  if (end - begin == 1) return std::to_string(begin + 1);
  return std::to_string(begin + 1) + "," + std::to_string(end);
}

void append_lines(const std::vector<std::string>& lines, size_t begin, size_t end, std::string& out) {
  for (size_t k = begin; k < end; ++k) out += lines[k];
}

}  // namespace

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // Stepping past the newline keeps it in the line and moves start forward each round, so no
    // line is empty: "a\nb" gives "a\n" and "b", and "" gives no lines.
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<LineHunk> diff_lines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  // Subtracting the prefix stops a line from counting at both ends. For x against x,x the prefix
  // is 1 and the suffix must stay 0; otherwise the old range would end before it begins.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  std::vector<LineHunk> out;
  diff_middle(a, prefix, a.size() - suffix, b, prefix, b.size() - suffix, out);
  return out;
}

Merge3Result merge3(const std::string& base_text, const std::string& from_text, const std::string& to_text) {
  std::vector<std::string> base = split_lines(base_text), from = split_lines(from_text),
                           to = split_lines(to_text);
  std::vector<LineHunk> hf = diff_lines(base, from), ht = diff_lines(base, to);
  Merge3Result result;
  size_t fi = 0, ti = 0, pos = 0;
  // Offsets that carry a base line number into the other texts outside the changes met so far.
  auto new_pos = [](const std::vector<LineHunk>& hunks, size_t used, size_t base_line) {
    // Signed, since deletions shift lines back: after one deleted line, base offset 5 maps to 4.
    long long shift = 0;
    for (size_t k = 0; k < used; ++k)
      shift += static_cast<long long>(hunks[k].new_end - hunks[k].new_begin) -
               static_cast<long long>(hunks[k].old_end - hunks[k].old_begin);
    return static_cast<size_t>(static_cast<long long>(base_line) + shift);
  };
  while (fi < hf.size() || ti < ht.size()) {
    // The next block: the earliest change, grown with every change of either side that overlaps or touches
    // it.
    bool take_from = ti == ht.size() || (fi < hf.size() && hf[fi].old_begin <= ht[ti].old_begin);
    size_t lo = take_from ? hf[fi].old_begin : ht[ti].old_begin;
    size_t hi = take_from ? hf[fi].old_end : ht[ti].old_end;
    size_t f_first = fi, t_first = ti;
    // Repeats until neither side adds a hunk, because growth from one side can reach a further
    // hunk of the other. The chosen hunk itself passes the first test, so each block uses up at
    // least one. With <=, changes to base lines [1,2) and [2,3) join into the block [1,3).
    for (bool grew = true; grew;) {
      grew = false;
      while (fi < hf.size() && hf[fi].old_begin <= hi) {
        hi = std::max(hi, hf[fi].old_end);
        ++fi;
        grew = true;
      }
      while (ti < ht.size() && ht[ti].old_begin <= hi) {
        hi = std::max(hi, ht[ti].old_end);
        ++ti;
        grew = true;
      }
    }
    // Base lines between two blocks are unchanged on both sides, so the base copy serves for
    // either.
    append_lines(base, pos, lo, result.text);
    bool from_changed = fi > f_first, to_changed = ti > t_first;
    // The block as each side has it.
    size_t f_begin = new_pos(hf, f_first, lo), f_end = new_pos(hf, fi, hi);
    size_t t_begin = new_pos(ht, t_first, lo), t_end = new_pos(ht, ti, hi);
    if (from_changed && to_changed) {
      // The lengths are compared first because std::equal reads as many lines from `to` as `from`
      // has in the block.
      bool same = f_end - f_begin == t_end - t_begin && std::equal(from.begin() + static_cast<long>(f_begin),
                                                                   from.begin() + static_cast<long>(f_end),
                                                                   to.begin() + static_cast<long>(t_begin));
      if (!same) {
        result.conflict = true;
        result.conflict_line = lo + 1;
        // Earlier blocks may already have been appended; a conflict hands back no partial text.
        result.text.clear();
        return result;
      }
      append_lines(to, t_begin, t_end, result.text);
    } else if (from_changed) {
      append_lines(from, f_begin, f_end, result.text);
    } else {
      append_lines(to, t_begin, t_end, result.text);
    }
    pos = hi;
  }
  append_lines(base, pos, base.size(), result.text);
  return result;
}

std::string normal_diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string out;
  for (const LineHunk& h : diff_lines(a, b)) {
    // A hunk has lines on at least one side, so "a" is left for pure insertions: {4,4,4,6} prints
    // as "4a5,6".
    bool removes = h.old_end > h.old_begin, adds = h.new_end > h.new_begin;
    out += range_text(h.old_begin, h.old_end) +
           (removes && adds ? "c"
            : removes       ? "d"
                            : "a") +
           range_text(h.new_begin, h.new_end) + "\n";
    for (size_t k = h.old_begin; k < h.old_end; ++k) {
      out += "< " + a[k];
      if (a[k].empty() || a[k].back() != '\n') out += "\n";
    }
    if (removes && adds) out += "---\n";
    for (size_t k = h.new_begin; k < h.new_end; ++k) {
      out += "> " + b[k];
      if (b[k].empty() || b[k].back() != '\n') out += "\n";
    }
  }
  return out;
}

}  // namespace vcstore
