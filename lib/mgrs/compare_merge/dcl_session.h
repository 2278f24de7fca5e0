// A compare or merge session over N inputs (input 0 is the base, N at most 32), run once: the engine's
// report becomes one block list per input (`DCL_DiffObj`), a merge result (`DCL_MergeObj`, when merging)
// and a region map with one entry per region. The lists share one aligned line numbering: at the end of
// every region the shorter lists get PADDING blocks.
//
// `DCL_SessionText` compares text files through the line-comparison engine, `DCL_SessionDir` directory
// versions given as ddiff listings. Failures come back in the `DCL_Status` with the messages captured
// meanwhile; whatever was built stays in the lists until the session is destroyed.
#ifndef MGRS_COMPARE_MERGE_DCL_SESSION_H
#define MGRS_COMPARE_MERGE_DCL_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_arena.h"
#include "lib/mgrs/compare_merge/dcl_diff_obj.h"
#include "lib/mgrs/compare_merge/dcl_diff_region_map.h"
#include "lib/mgrs/compare_merge/dcl_merge_obj.h"

class DCL_Block;
class DCL_MergeBlock;
class DCL_Source;
class DCL_Status;

constexpr int dcl_max_inputs = 32;

class DCL_Session : public DCL_Progress {
 public:
  DCL_Session();
  ~DCL_Session() override;

  // Text: `flag1` ignores white space, `flag2` is the operation kind. Directory: both are ignored. Answers 1,
  // or 0 with the status set; a second run answers 0 and does nothing.
  virtual int run(DCL_Status& status, const std::vector<std::string>& paths, int merging, int flag1,
                  int flag2, const std::string& operation) = 0;

  virtual DCL_DiffObj* new_diff_obj(const std::string& name, int input);
  virtual DCL_MergeObj* new_merge_obj();
  virtual DCL_Block* new_block();
  virtual DCL_MergeBlock* new_merge_block(DCL_Source* source, int count);
  virtual DCL_Source* new_source() = 0;
  virtual void append_common();

  int input_count() const { return input_count_; }
  int identical() const { return identical_; }
  DCL_DiffObj* diff_obj(int input) const;
  // None unless merging.
  DCL_MergeObj* merge_obj() const { return merging_ ? merge_obj_.get() : nullptr; }
  DCL_DiffRegionMap& region_map() { return region_map_; }

 protected:
  // Refuses more than 32 inputs (or none) with code 8 before anything is built.
  bool accept_input_count(DCL_Status& status, std::size_t count);
  // Checks that every path is an existing regular file; the first that is not sets code 3 or 4 and its path.
  bool check_inputs(DCL_Status& status, const std::vector<std::string>& paths);
  // The diff objects, the merge object and the region flags.
  void make_lists(const std::vector<std::string>& paths, int merging);
  void register_source(DCL_Source* source);
  // Keeps a source the session owns without making it the last registered one.
  void keep_source(DCL_Source* source);
  DCL_Source* last_registered() const;
  void add_block_to(int input, DCL_Block* block);
  void clear_region_flags();
  void close_region();
  int load_common(DCL_Status& status, const std::string& path, int mode, std::uint32_t size, int lines);
  // Progress over `calls` steps of the engine's walk, a fifth of them counted done for the preparation.
  void size_progress(int calls);
  // EOF markers (text only), choices, cursors.
  void finish(bool eof_markers);
  // Where the session makes its blocks and sources; declared first, so it ends after every list.
  DCL_Arena& arena() { return arena_; }

 private:
  DCL_Arena arena_;

 protected:
  int identical_ = 0;
  int input_count_ = 0;
  int merging_ = 0;
  int text_merge_ = 0;
  std::vector<int> region_flags_;
  const std::string placeholder_ = "<<<   >>>\n";

 private:
  void add_region(int input);
  void make_merge_block();
  void add_contributors(DCL_MergeBlock* block);

  std::unique_ptr<DCL_MergeObj> merge_obj_;
  std::vector<std::unique_ptr<DCL_Source>> sources_;
  std::vector<std::unique_ptr<DCL_Source>> kept_sources_;
  int heap_sources_ = 0;  // of the two lists, those not made in the arena
  DCL_DiffRegionMap region_map_;
  std::unique_ptr<DCL_DiffObj> diff_objs_[dcl_max_inputs];
};

#endif
