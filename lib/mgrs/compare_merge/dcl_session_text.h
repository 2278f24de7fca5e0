// A compare or merge of text files through the line-comparison engine; see dcl_session.h.
//
// The lines common to the start and to the end of all files are loaded as whole byte ranges into one COMMON
// source each. Every region of the engine's walk becomes blocks: the base's lines as NOCHANGE in input 0,
// and the contributor's lines as a block of the region's kind in its input; regions on the same base lines
// form one region of the lists.
#ifndef MGRS_COMPARE_MERGE_DCL_SESSION_TEXT_H
#define MGRS_COMPARE_MERGE_DCL_SESSION_TEXT_H

#include <cstdint>

#include "lib/mgrs/compare_merge/dcl_session.h"

struct vexdel_session;
struct vexdel_region;

class DCL_SessionText : public DCL_Session {
 public:
  DCL_SessionText();
  ~DCL_SessionText() override;

  // `flag1`: ignore white space; `flag2`: the operation kind (the engine's `vexdel_session_set_operation`).
  int run(DCL_Status& status, const std::vector<std::string>& paths, int merging, int flag1, int flag2,
          const std::string& operation) override;
  // Walks the engine's regions once to size the progress.
  int prepare(DCL_Status& status) override;
  DCL_Source* new_source() override;
  // The names the engine's messages give the inputs of the next run, in the order of its paths (the paths
  // themselves when none or fewer are given): the caller's names of the versions whose copies it reads.
  void set_input_labels(const std::vector<std::string>& labels) { labels_ = labels; }

 private:
  int compare(DCL_Status& status, const std::vector<std::string>& paths, int kind,
              const std::string& operation);
  int walk(DCL_Status& status);
  int add_region_blocks(DCL_Status& status, const vexdel_region& region);
  int add_base_block(DCL_Status& status, const vexdel_region& region);
  int load_edge(DCL_Status& status, bool head, int lines);
  // Lines first to last of the input joined into one new source; none when a line cannot be fetched.
  DCL_Source* region_lines(int input, std::int64_t first, std::int64_t last);

  vexdel_session* engine_ = nullptr;
  int ignore_white_space_ = 0;
  std::vector<std::string> paths_;
  std::vector<std::string> labels_;
  DCL_Source* base_source_ = nullptr;  // the base lines of the current region
  int region_blocks_ = 0;
};

#endif
