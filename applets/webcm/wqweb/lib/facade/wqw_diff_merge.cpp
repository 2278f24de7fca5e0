/*
 * Compares two versions, or merges three, and writes the outcome to a stream as multipart pieces,
 * one or more for each block of difference. A run resolves the names, refuses a mix of directories
 * and other objects, then hands files or directory listings to a compare session. When the session
 * succeeds, its block lists are walked side by side and every block goes through write_data, which
 * picks the text or directory form by first_kind_. Failures are reported through the WCM_Status
 * argument. For text, set_file_paths has to be called before the run.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_diff_merge.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_dir_item.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_session_dir.h"
#include "lib/mgrs/compare_merge/dcl_session_text.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/vob/content/vob_utl_ddiff.h"

namespace {

const char* const k_class = "WQW_DiffMerge";
const char* const k_operation = "MergeTool";
// The k_msg_ values are numbers in the web library's message table, while k_status_mixed_types is
// a status code handed to the caller.
constexpr int k_msg_no_vob_pathname = 102;
constexpr int k_msg_mixed_types = 171;
constexpr int k_msg_no_ddiff_file = 172;
constexpr int k_msg_merge_needed = 173;
constexpr int k_status_mixed_types = 1001;
constexpr int k_dir_kind = 3;  // the object kind of a directory version

std::string merge_needed_text() {
  char text[256];
  imsg_sprintf(text, sizeof text, _wqw_lib_lib_msg_table_adr(), k_msg_merge_needed);
  return text;
}

// The choice code of a merge block's chosen contributor: the contributor code of that input.
int choice_code(int contributor) {
  // The positions follow the order in which the merge constructor stores its names: base, from,
  // to. The -1 for anything else makes add_common_headers leave out the choice.
  switch (contributor) {
    case 0: return WQW_DiffMerge::CONTRIB_BASE;
    case 1: return WQW_DiffMerge::CONTRIB_FROM;
    case 2: return WQW_DiffMerge::CONTRIB_TO;
    default: return -1;
  }
}

// Local time into at most 24 bytes; empty when the time cannot be converted.
std::string local_time_text(std::int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  char text[24];
  // strftime returns 0 when the text and its terminator do not fit, and the buffer is then not
  // usable. In the C locale the form takes 17 characters, as in "01/31/24.13:05:09".
  if (localtime_r(&t, &tm) == nullptr || std::strftime(text, sizeof text, "%x.%X", &tm) == 0) return "";
  return text;
}

std::string library_time_text(std::int64_t time) {
  char text[64];
  // A failed conversion gives empty text, and write_dir_data still writes a line for it, so the
  // lines after it keep their places.
  if (date_fmt_token_date_time(time, text, sizeof text) != 0) return "";
  return text;
}

}  // namespace

// The three-name form sets merge_, which adds the third input and the result list to the output.
// The order base, from, to matters: inputs are known by position from here on.
WQW_DiffMerge::WQW_DiffMerge(std::ostream& out, const char* base_name, const char* from_name,
                             const char* to_name)
    : merge_(1), out_(out) {
  WQW_Trace trace("WQRC", k_class, "WQW_DiffMerge");
  // A null name is stored as empty text, because building a std::string from a null pointer is
  // undefined.
  for (const char* name : {base_name, from_name, to_name}) names_.push_back(name != nullptr ? name : "");
}

// The two-name form leaves merge_ at 0, so input 0 is the from version here and not the base.
WQW_DiffMerge::WQW_DiffMerge(std::ostream& out, const char* from_name, const char* to_name)
    : merge_(0), out_(out) {
  WQW_Trace trace("WQRC", k_class, "WQW_DiffMerge");
  for (const char* name : {from_name, to_name}) names_.push_back(name != nullptr ? name : "");
}

WQW_DiffMerge::~WQW_DiffMerge() { WQW_Trace trace("WQRC", k_class, "~WQW_DiffMerge"); }

// Only text runs read these paths; a directory run makes its own listings. They go to the session
// together with names_ as labels, so both must be in the same order.
void WQW_DiffMerge::set_file_paths(const std::vector<std::string>& paths) {
  WQW_Trace trace("WQRC", k_class, "set_file_paths");
  file_paths_ = paths;
}

const char* WQW_DiffMerge::contrib_type_to_str(int code) {
  WQW_Trace trace("WQRC", k_class, "contrib_type_to_str");
  // The position in the table is the contributor code, with CONTRIB_RESULT as the last. A code
  // added to the enumeration needs its name at the same place.
  static const char* const names[] = {"common", "to_ver", "from_ver", "base_ver", "result"};
  return code >= 0 && code <= CONTRIB_RESULT ? names[code] : nullptr;
}

const char* WQW_DiffMerge::block_type_to_str(int type) {
  WQW_Trace trace("WQRC", k_class, "block_type_to_str");
  // Indexed by the DCL_ block type up to DCL_MERGING. Position 9 has no name and gives null, just
  // as a type out of range does.
  static const char* const names[] = {"common",  "nochange",  "changed",     "inserted",
                                      "deleted", "diffobjid", "insertmoved", "deletemoved",
                                      "padding", nullptr,     "merged",      "merging"};
  return type >= 0 && type <= DCL_MERGING ? names[type] : nullptr;
}

const char* WQW_DiffMerge::dir_item_type_to_str(int kind) {
  WQW_Trace trace("WQRC", k_class, "dir_item_type_to_str");
  static const char* const names[] = {"file", "dir", "symlink", "padding"};
  // Unlike the two lookups above, an unknown kind gives text and not null, so the result can go
  // straight into the Dir-item-kind header.
  return kind >= 0 && kind <= DCL_ITEM_OTHER ? names[kind] : "UNKNOWN";
}

int WQW_DiffMerge::str_to_dir_item_type(const char* text) {
  WQW_Trace trace("WQRC", k_class, "str_to_dir_item_type");
  // Null and any unlisted word, "padding" among them, fall to DCL_ITEM_OTHER.
  if (text == nullptr) return DCL_ITEM_OTHER;
  if (std::strcmp(text, "file") == 0) return DCL_ITEM_FILE;
  if (std::strcmp(text, "dir") == 0) return DCL_ITEM_DIR;
  if (std::strcmp(text, "symlink") == 0) return DCL_ITEM_SYMLINK;
  return DCL_ITEM_OTHER;
}

void WQW_DiffMerge::write_view_rel_pname(const char* part_name, const char* path) {
  WQW_Trace trace("WQRC", k_class, "write_view_rel_pname");
  std::string body = path != nullptr ? path : "";
  for (char& c : body) {
    if (c == '\\') c = '/';
  }
  // The line end is part of the body and of its length: \src\a.c goes out as /src/a.c and CRLF, 10
  // bytes in all.
  body += "\r\n";
  WQW_MultipartData part(part_name, wqw_mp::TEXT_PLAIN, "view_rel_pname", body.data(),
                         static_cast<int64_t>(body.size()));
  out_ << part;
}

void WQW_DiffMerge::run_diff(const char* view_rel_path, WCM_Status& status, WCM_MemPool& pool) {
  WQW_Trace trace("WQRC", k_class, "run_diff");
  // The path part is written before anything is resolved, so it is already in the output when the
  // run then fails. A null or empty path writes no part.
  if (view_rel_path != nullptr && *view_rel_path != '\0') write_view_rel_pname("from_ver", view_rel_path);
  status.clear();
  run(status, pool);
}

void WQW_DiffMerge::run_merge(const char* view_rel_path, WCM_Status& status, WCM_MemPool& pool) {
  WQW_Trace trace("WQRC", k_class, "run_merge");
  // Works as run_diff does, except that the path is labelled as the base version's.
  if (view_rel_path != nullptr && *view_rel_path != '\0') write_view_rel_pname("base_ver", view_rel_path);
  status.clear();
  run(status, pool);
}

void WQW_DiffMerge::run(WCM_Status& status, WCM_MemPool& pool) {
  WQW_Trace trace("WQRC", k_class, "run");
  const std::size_t n = names_.size();
  // The three vectors run parallel to names_: entry i of each belongs to name i.
  std::vector<vob_vob_h_t> vobs(n, nullptr);
  std::vector<vob_dbid_t> objects(n, 0);
  std::vector<int> kinds(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    vob_dbid_t element = 0;
    char resolved[1024];
    const int code = cmd_resolve_obj_long(names_[i].c_str(), 1, 0, &vobs[i], &objects[i], &element, &kinds[i],
                                          sizeof resolved, resolved);
    // The first name that cannot be resolved ends the run, and the message gives that name with
    // the error's text.
    if (code != 0) {
      status.set_status(code);
      status.format(_wqw_lib_lib_msg_table_adr(), k_msg_no_vob_pathname, names_[i].c_str(),
                    tbs_strerror(code));
      status.add_text("\n");
      return;
    }
  }
  // Kept in a member because write_data later chooses the output form by it.
  first_kind_ = n > 0 ? kinds[0] : 0;
  for (std::size_t i = 1; i < n; ++i) {
    // Only being a directory or not has to agree. Two different kinds that are both not
    // directories pass and are compared as text. Testing each against the first is enough for
    // three inputs too.
    if ((kinds[i] == k_dir_kind) != (first_kind_ == k_dir_kind)) {
      status.set_status(k_status_mixed_types);
      status.format(_wqw_lib_lib_msg_table_adr(), k_msg_mixed_types);
      return;
    }
  }
  if (first_kind_ == k_dir_kind) {
    do_dir_diff(vobs, objects, status, pool.get_area());
  } else {
    do_text_diff(status);
  }
}

void WQW_DiffMerge::do_text_diff(WCM_Status& status) {
  WQW_Trace trace("WQRC", k_class, "do_text_diff");
  DCL_Status dcl_status;
  DCL_SessionText session;
  // The files are the server's copies of the versions (its content store, an upload): the engine's
  // messages name the versions as the request named them.
  session.set_input_labels(names_);
  session.run(dcl_status, file_paths_, merge_, 0, 0, k_operation);
  // Blocks are written only after the session has succeeded, so a failed comparison adds no block
  // parts to the output.
  if (dcl_status.is_ok()) {
    write_data_blocks(session);
    return;
  }
  status.set_status(dcl_status.code());
  status.add_text(dcl_status.text().c_str());
}

// Takes over the listing files: they are removed at the end, so the caller must not count on them
// afterwards.
void WQW_DiffMerge::do_dir_diff(const std::vector<std::string>& listings, WCM_Status& status) {
  WQW_Trace trace("WQRC", k_class, "do_dir_diff");
  // Set here as well as in run, so that the directory form is chosen even when this overload is
  // called on its own.
  first_kind_ = k_dir_kind;
  {
    // The inner block destroys the session before the listings are unlinked below, so nothing it
    // holds outlives its use of the files.
    DCL_Status dcl_status;
    DCL_SessionDir session;
    session.run(dcl_status, listings, merge_, 0, 0, k_operation);
    if (dcl_status.is_ok()) {
      write_data_blocks(session);
    } else {
      status.set_status(dcl_status.code());
      status.add_text(dcl_status.text().c_str());
    }
  }
  // Removed after a failed run too: no run leaves a listing behind.
  for (const std::string& path : listings) {
    if (unix_nt_access(path.c_str(), 4) == 0) unix_nt_unlink(path.c_str());
  }
}

void WQW_DiffMerge::do_dir_diff(const std::vector<vob_vob_h_t>& vobs, const std::vector<vob_dbid_t>& versions,
                                WCM_Status& status, stg_area_t area) {
  WQW_Trace trace("WQRC", k_class, "do_dir_diff");
  // Each listing is made with the handle its version was resolved in, so versions of different
  // repositories are never read through another repository's handle.
  std::vector<std::string> listings;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const char* name = names_[i].c_str();
    char** paths = nullptr;
    const int code = vob_utl_construct_ddiff_files(vobs[i], area, 1, &name, &versions[i], &paths);
    if (code != 0) {
      // The overload that normally removes the listings is not reached on this path, so those
      // already made are removed here. If the third version fails, the first two listings go.
      for (const std::string& path : listings) unix_nt_unlink(path.c_str());
      status.set_status(code);
      status.format(_wqw_lib_lib_msg_table_adr(), k_msg_no_ddiff_file, status.strerror());
      return;
    }
    // The path is copied into a std::string; from here on the list does not depend on the array in
    // the storage area.
    listings.push_back(paths[0]);
  }
  do_dir_diff(listings, status);
}

void WQW_DiffMerge::write_data_blocks(DCL_Session& session) {
  WQW_Trace trace("WQRC", k_class, "write_data_blocks");
  DCL_DiffRegionMap* l0 = session.diff_obj(0);
  DCL_DiffRegionMap* l1 = session.diff_obj(1);
  DCL_DiffRegionMap* l2 = merge_ ? session.diff_obj(2) : nullptr;
  DCL_MergeObj* result = merge_ ? session.merge_obj() : nullptr;
  region_first_lines_.clear();
  DCL_DiffRegionMap& map = session.region_map();
  for (DCL_Block* r = map.region_cursor(DCL_CURSOR_FIRST, 0); r != nullptr;
       r = map.region_cursor(DCL_CURSOR_NEXT, 0)) {
    // A region's place in this list is the number sent as Diff-region; get_diff_region looks it up
    // by first line.
    region_first_lines_.push_back(r->first_line());
  }
  DCL_Block* b0 = l0 != nullptr ? l0->block_cursor(DCL_CURSOR_FIRST, 0) : nullptr;
  DCL_Block* b1 = l1 != nullptr ? l1->block_cursor(DCL_CURSOR_FIRST, 0) : nullptr;
  DCL_Block* b2 = l2 != nullptr ? l2->block_cursor(DCL_CURSOR_FIRST, 0) : nullptr;
  DCL_Block* br = result != nullptr ? result->block_cursor(DCL_CURSOR_FIRST, 0) : nullptr;
  // The lists may differ in length: a finished one stays null and is skipped while the others go
  // on. In each pass a list either steps over one common block or writes a whole run of differing
  // ones.
  while (b0 != nullptr || b1 != nullptr || b2 != nullptr || br != nullptr) {
    if (merge_) {
      // Only the first input is asked to write common blocks, since the others hold the same text.
      // For common, changed, common in both lists of a diff, the output is one common part, the
      // from and to changes, and one common part.
      b0 = write_block(CONTRIB_BASE, b0, l0, 1);
      b1 = write_block(CONTRIB_FROM, b1, l1, 0);
      b2 = write_block(CONTRIB_TO, b2, l2, 0);
      br = write_result_block(CONTRIB_RESULT, br, result);
    } else {
      b0 = write_block(CONTRIB_FROM, b0, l0, 1);
      b1 = write_block(CONTRIB_TO, b1, l1, 0);
    }
  }
}

DCL_Block* WQW_DiffMerge::write_block(int contrib, DCL_Block* block, DCL_DiffRegionMap* list, int common) {
  WQW_Trace trace("WQRC", k_class, "write_block");
  if (block == nullptr || list == nullptr) return block;
  // A common block or end marker uses up the list's turn. The marker writes nothing, and a common
  // part carries neither choice nor region.
  if (block->type() == DCL_COMMON || block->type() == DCL_EOF_MARKER) {
    if (block->type() == DCL_COMMON && common) write_data(CONTRIB_COMMON, DCL_COMMON, block, -1, -1);
    return list->block_cursor(DCL_CURSOR_NEXT, 0);
  }
  // A run of differing blocks is written in one turn and stops at the next common block without
  // consuming it. That keeps the lists in step, as each then waits at the same common stretch.
  while (block != nullptr && block->type() != DCL_COMMON && block->type() != DCL_EOF_MARKER) {
    write_data(contrib, block->type(), block, -1, get_diff_region(block));
    block = list->block_cursor(DCL_CURSOR_NEXT, 0);
  }
  return block;
}

DCL_Block* WQW_DiffMerge::write_result_block(int contrib, DCL_Block* block, DCL_MergeObj* merge) {
  WQW_Trace trace("WQRC", k_class, "write_result_block");
  if (block == nullptr || merge == nullptr) return block;
  // Common blocks of the result are passed over, having been written from the base already.
  if (block->type() == DCL_COMMON || block->type() == DCL_EOF_MARKER) {
    return merge->block_cursor(DCL_CURSOR_NEXT, 0);
  }
  while (block != nullptr && block->type() != DCL_COMMON && block->type() != DCL_EOF_MARKER) {
    // Result blocks are numbered by counting, one number for each block that is not common, and
    // not by looking up the first line.
    const int region = result_region_++;
    DCL_MergeBlock* m = dynamic_cast<DCL_MergeBlock*>(block);
    // A merging block that needs no decision is sent as merged, with the chosen contributor's
    // block and its code as the choice. One still open keeps its own type and has no choice.
    if (m != nullptr && m->type() == DCL_MERGING && m->needs_decision() == 0) {
      const int chosen = m->chosen();
      write_data(contrib, DCL_MERGED, m->contributor(chosen), choice_code(chosen), region);
    } else {
      write_data(contrib, block->type(), block, -1, region);
    }
    block = merge->block_cursor(DCL_CURSOR_NEXT, 0);
  }
  return block;
}

int WQW_DiffMerge::get_diff_region(const DCL_Block* block) const {
  WQW_Trace trace("WQRC", k_class, "get_diff_region");
  for (std::size_t i = 0; i < region_first_lines_.size(); ++i) {
    if (region_first_lines_[i] == block->first_line()) return static_cast<int>(i);
  }
  return -1;
}

void WQW_DiffMerge::write_data(int contrib, int type, const DCL_Block* block, int choice, int region) {
  WQW_Trace trace("WQRC", k_class, "write_data");
  if (first_kind_ == k_dir_kind) {
    write_dir_data(contrib, type, block, choice, region);
  } else {
    write_text_data(contrib, type, block, choice, region);
  }
}

void WQW_DiffMerge::add_common_headers(WQW_MultipartData& part, int choice, int region) {
  // Here -1 stands for absent. Region 0 is a real region and is written.
  if (choice != -1) part.add_header("Merge-choice", contrib_type_to_str(choice));
  if (region != -1) part.add_header_int("Diff-region", region);
}

void WQW_DiffMerge::write_text_data(int contrib, int type, const DCL_Block* block, int choice, int region) {
  WQW_Trace trace("WQRC", k_class, "write_text_data");
  // The block's own type can differ from the type passed in: a merged block is written as
  // DCL_MERGED but may be a contributor's deletion, which has no text.
  const int own = block->type();
  const bool empty = own == DCL_DELETED || own == DCL_DELETEMOVED || own == DCL_PADDING;
  std::string body;
  if (!empty) {
    if (type == DCL_MERGED || type == DCL_MERGING) {
      body = merge_needed_text();
    } else if (block->source() != nullptr) {
      body = block->source()->text();
    }
  }
  WQW_MultipartData part(contrib_type_to_str(contrib), wqw_mp::TEXT_PLAIN, block_type_to_str(type),
                         body.data(), static_cast<int64_t>(body.size()));
  add_common_headers(part, choice, region);
  if (empty) part.add_header_uint("Num-lines", static_cast<unsigned int>(block->count()));
  out_ << part;
}

void WQW_DiffMerge::write_dir_data(int contrib, int type, const DCL_Block* block, int choice, int region) {
  WQW_Trace trace("WQRC", k_class, "write_dir_data");
  const int own = block->type();
  // A merge settled in favour of a deletion has no entry to describe. It is written as a single
  // empty part.
  const bool merged_deletion = type == DCL_MERGED && own == DCL_DELETED;
  const bool empty = type == DCL_DELETED || type == DCL_PADDING || merged_deletion;
  const DCL_SourceDir* source = dynamic_cast<const DCL_SourceDir*>(block->source());
  int items = 1;
  // Otherwise there is one part for each directory entry, counted from the listing, or from the
  // block when it has no directory source.
  if (!merged_deletion) items = source != nullptr ? source->count_lines(nullptr) : block->count();
  for (int i = 0; i < items; ++i) {
    std::string body;
    const char* kind = "file";
    if (!empty && source != nullptr) {
      DCL_DirItem item;
      source->get_item(i, &item);
      kind = dir_item_type_to_str(item.kind);
      if (type == DCL_MERGING) {
        body = merge_needed_text();
      } else {
        // Six lines in a fixed order, each ended by CRLF. An empty value, such as the link text of
        // a plain file, still takes its line, so a reader can go by position.
        for (const std::string& line : {item.name, local_time_text(item.time), library_time_text(item.time),
                                        item.user, item.slink, item.oid}) {
          body += line + "\r\n";
        }
      }
    }
    WQW_MultipartData part(contrib_type_to_str(contrib), wqw_mp::TEXT_PLAIN, block_type_to_str(type),
                           body.data(), static_cast<int64_t>(body.size()));
    part.add_header("Dir-item-kind", kind);
    add_common_headers(part, choice, region);
    // Each part stands for one entry, so the number is 1: three deleted entries give three parts,
    // where the text form gives one part with 3.
    if (empty) part.add_header_int("Num-lines", 1);
    out_ << part;
  }
}
