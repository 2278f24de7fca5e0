// Line-based comparison and three-way merge of texts, as the compare and merge commands use them. A line
// keeps its line end, so a last line without one stays different from the same line with one.
#ifndef VCSTORE_LINE_MERGE_H
#define VCSTORE_LINE_MERGE_H

#include <cstddef>
#include <string>
#include <vector>

namespace vcstore {

// The lines of a text, each with its "\n" (the last one may have none).
std::vector<std::string> split_lines(const std::string& text);

// One change between an old and a new text: the old lines [old_begin, old_end) become the new lines
// [new_begin, new_end).
struct LineHunk {
  size_t old_begin = 0, old_end = 0;
  size_t new_begin = 0, new_end = 0;
};

// The changes that turn `old_lines` into `new_lines`, in order, from a longest common subsequence of the
// lines. Stretches whose comparison would need more than a fixed amount of memory count as one change.
std::vector<LineHunk> diff_lines(const std::vector<std::string>& old_lines,
                                 const std::vector<std::string>& new_lines);

// The outcome of a three-way merge.
struct Merge3Result {
  bool conflict = false;     // both sides changed overlapping or touching lines differently
  size_t conflict_line = 0;  // the first base line (1-based) of the first conflict
  std::string text;          // the merged text (without conflicts)
};

// Merges the changes from `base` to `from` into `to`; changes of both sides to the same or touching base
// lines conflict unless they are the same.
Merge3Result merge3(const std::string& base, const std::string& from, const std::string& to);

// The changes in the classic normal form ("3c3", "< old", "---", "> new"; "5a6,7"; "2,4d1").
std::string normal_diff(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines);

}  // namespace vcstore

#endif  // VCSTORE_LINE_MERGE_H
