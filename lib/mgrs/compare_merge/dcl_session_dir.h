// A compare or merge of directory versions given as ddiff listings; see dcl_session.h. A line is one
// directory entry. The events of the listings' walk are gathered into groups (one base entry and what
// became of it in every other listing, or one name inserted by several listings), and each group becomes
// one region of the lists. The merge result never takes an automatic insertion back (that rule is for
// texts).
#ifndef MGRS_COMPARE_MERGE_DCL_SESSION_DIR_H
#define MGRS_COMPARE_MERGE_DCL_SESSION_DIR_H

#include "lib/mgrs/compare_merge/dcl_session.h"

struct ddiff_set;
struct ddiff_entry;

class DCL_SessionDir : public DCL_Session {
 public:
  DCL_SessionDir();
  ~DCL_SessionDir() override;

  // `flag1` and `flag2` are ignored.
  int run(DCL_Status& status, const std::vector<std::string>& paths, int merging, int flag1, int flag2,
          const std::string& operation) override;
  // Walks the listings' events once to size the progress.
  int prepare(DCL_Status& status) override;
  DCL_Source* new_source() override;

 private:
  int compare(DCL_Status& status, const std::vector<std::string>& paths);
  int walk(DCL_Status& status);
  void add_entry(DCL_Block& block, int listing, const ddiff_entry* entry, int type);

  ddiff_set* set_ = nullptr;
  std::vector<std::unique_ptr<DCL_Block>> scratch_;
};

#endif
