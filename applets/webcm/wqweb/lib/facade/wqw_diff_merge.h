// The server-side compare of two versions of an element, or merge of three, written to the reply as parts:
// the text or directory entries of every block of every version and, for a merge, the proposed result
// with its automatic choices.
//
// The facade makes one driver per request (the merge form with base, from and to names; the compare form
// with from and to), gives it one local file per version for texts, has written the multipart header before
// and writes the status trailer afterwards. Input i of the session is version i.
//
// The reply of a merge reads: for each common stretch one "common" part; for each region the parts of the
// base's blocks ("base_ver"), of the from version's ("from_ver"), of the to version's ("to_ver") and of the
// result ("result"); a compare the same with "from_ver" and "to_ver". A directory block gives one part per
// entry, whose body is six lines ending "\r\n": name, time ("%x.%X"), time (the libraries' date text), user,
// link target, oid.
#ifndef WQWEB_WQW_DIFF_MERGE_H
#define WQWEB_WQW_DIFF_MERGE_H

#include <ostream>
#include <string>
#include <vector>

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

class DCL_Block;
class DCL_DiffRegionMap;
class DCL_MergeObj;
class DCL_Session;
class WCM_MemPool;
class WCM_Status;
class WQW_MultipartData;

class WQW_DiffMerge {
 public:
  // Contributor codes of the parts.
  enum { CONTRIB_COMMON = 0, CONTRIB_TO = 1, CONTRIB_FROM = 2, CONTRIB_BASE = 3, CONTRIB_RESULT = 4 };

  // The merge form.
  WQW_DiffMerge(std::ostream& out, const char* base_name, const char* from_name, const char* to_name);
  // The compare form.
  WQW_DiffMerge(std::ostream& out, const char* from_name, const char* to_name);
  ~WQW_DiffMerge();
  WQW_DiffMerge(const WQW_DiffMerge&) = delete;
  WQW_DiffMerge& operator=(const WQW_DiffMerge&) = delete;

  void set_file_paths(const std::vector<std::string>& paths);
  // One part "view_rel_pname" named `part_name` with the path in "/" form and "\r\n".
  void write_view_rel_pname(const char* part_name, const char* path);

  // The compare (`run_diff`) or merge (`run_merge`): the path part "from_ver" or "base_ver" first when a
  // view-relative path is given, then the status is cleared and `run` writes the rest. The result is in the
  // status.
  void run_diff(const char* view_rel_path, WCM_Status& status, WCM_MemPool& pool);
  void run_merge(const char* view_rel_path, WCM_Status& status, WCM_MemPool& pool);
  // Resolves every version name; refuses to mix directory and file versions (1001); runs a directory
  // session over listings of the directory versions, else a text session over the file paths.
  void run(WCM_Status& status, WCM_MemPool& pool);

  // Runs a text session over the file paths and writes its blocks; a failure goes into the status.
  void do_text_diff(WCM_Status& status);
  // Runs a directory session over one ddiff listing per version and writes its blocks; a failure goes into
  // the status. The listings are removed afterwards, whatever the outcome.
  void do_dir_diff(const std::vector<std::string>& listings, WCM_Status& status);
  // The same over listings made of the resolved directory versions (one repository handle each, taken from
  // `area`); a listing that cannot be made sets the status with its code and message 172.
  void do_dir_diff(const std::vector<vob_vob_h_t>& vobs, const std::vector<vob_dbid_t>& versions,
                   WCM_Status& status, stg_area_t area);

  // "common", "to_ver", "from_ver", "base_ver", "result"; none for another code.
  static const char* contrib_type_to_str(int code);
  // The block type's reply name; none for EOF_MARKER and unknown types.
  static const char* block_type_to_str(int type);
  // "file", "dir", "symlink", "padding", else "UNKNOWN".
  static const char* dir_item_type_to_str(int kind);
  // "file" 0, "dir" 1, "symlink" 2, anything else 3.
  static int str_to_dir_item_type(const char* text);

 private:
  void write_data_blocks(DCL_Session& session);
  DCL_Block* write_block(int contrib, DCL_Block* block, DCL_DiffRegionMap* list, int common);
  DCL_Block* write_result_block(int contrib, DCL_Block* block, DCL_MergeObj* merge);
  int get_diff_region(const DCL_Block* block) const;
  void write_data(int contrib, int type, const DCL_Block* block, int choice, int region);
  void write_text_data(int contrib, int type, const DCL_Block* block, int choice, int region);
  void write_dir_data(int contrib, int type, const DCL_Block* block, int choice, int region);
  void add_common_headers(WQW_MultipartData& part, int choice, int region);

  int first_kind_ = 0;
  int merge_ = 0;
  std::vector<std::string> names_;
  std::vector<std::string> file_paths_;
  std::vector<int> region_first_lines_;
  int result_region_ = 0;
  std::ostream& out_;
};

#endif  // WQWEB_WQW_DIFF_MERGE_H
