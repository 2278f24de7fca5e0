/*
 * Compares text files through the line engine and turns the result into blocks. A run opens the
 * engine, compares, and for files that differ goes through the engine's regions twice: first to
 * size the progress, then to build the blocks between the common head and tail. The steps share
 * engine_, while region_blocks_ and the region flags describe the group of regions being built and
 * are reset for the next group. An engine step that fails ends the comparison with 0 and a code in
 * the status.
 */
#include "lib/mgrs/compare_merge/dcl_session_text.h"

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_source_file.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/mgrs/text_file_delta/vexdel_session.h"
#include "platform/vcstore/base/imsg.h"

DCL_SessionText::DCL_SessionText() { text_merge_ = 1; }

// run closes the session and clears the pointer itself; this close covers a run that was left by
// an exception.
DCL_SessionText::~DCL_SessionText() { vexdel_session_close(engine_); }

DCL_Source* DCL_SessionText::new_source() { return new (arena()) DCL_SourceFile; }

int DCL_SessionText::run(DCL_Status& status, const std::vector<std::string>& paths, int merging, int flag1,
                         int flag2, const std::string& operation) {
  // Existing lists mean that the object has already run. Such a call answers 0 and leaves the
  // status as it was.
  if (diff_obj(0) != nullptr) return 0;
  status.set_code(DCL_OK);
  dcl_capture_clear();
  DCL_Status::set_substitution_name(operation);
  status.set_name(operation);
  if (!accept_input_count(status, paths.size())) return 0;
  ignore_white_space_ = flag1;
  paths_ = paths;
  // A failed input check does not stop the run: the lists are made and the comparison is tried,
  // but the answer is 0 even if that succeeds.
  const bool inputs_ok = check_inputs(status, paths);
  make_lists(paths, merging);
  const int result = compare(status, paths, flag2, operation);
  vexdel_session_close(engine_);
  // Cleared because the destructor closes engine_ again.
  engine_ = nullptr;
  return result && inputs_ok ? 1 : 0;
}

int DCL_SessionText::compare(DCL_Status& status, const std::vector<std::string>& paths, int kind,
                             const std::string& operation) {
  std::vector<const char*> names;
  for (const std::string& p : paths) names.push_back(p.c_str());
  if (vexdel_session_open(input_count_, names.data(), &engine_) != 0) {
    // A code set before this point is kept, so the first failure is the one reported; the messages
    // are taken either way.
    if (status.code() == DCL_OK) status.set_code(DCL_ENGINE_OPEN);
    status.take_messages();
    return 0;
  }
  vexdel_session_set_operation(engine_, kind, operation.c_str());
  // Surplus labels are ignored and an empty one leaves its input without a label. With three paths
  // and the labels "" and "v2", the call is made for input 1 alone.
  for (std::size_t i = 0; i < labels_.size() && i < paths.size(); ++i) {
    if (!labels_[i].empty()) vexdel_session_set_file_label(engine_, static_cast<int>(i), labels_[i].c_str());
  }
  if (ignore_white_space_) vexdel_session_ignore_white_space(engine_);
  int same = 0;
  if (vexdel_session_compare(engine_, &same) != 0) {
    if (status.code() == DCL_OK) status.set_code(DCL_COMPARE_FAILED);
    status.take_messages();
    return 0;
  }
  int file_codeset = 0, locale_codeset = 0;
  const int converting = vexdel_session_codeset_state(engine_, &file_codeset, &locale_codeset);
  // The code sets are process-wide state of the file sources, so they must be set before the first
  // source is loaded below.
  DCL_SourceFile::set_codeset_state(converting == 1, file_codeset, locale_codeset);
  identical_ = same;
  std::int64_t head = 0, tail = 0;
  if (same) {
    // For identical files a failed rewind is no error: it costs just the line count, which is then
    // passed as 0.
    if (vexdel_session_rewind(engine_, &head, &tail) != 0) head = 0;
    if (!load_common(status, paths[0], DCL_LOAD_WHOLE, 0, static_cast<int>(head))) return 0;
    finish(true);
    return 1;
  }
  if (!prepare(status)) return 0;
  tick(1);
  // prepare has run the engine's walk to its end, so it must start again before walk. This call
  // also gives the line counts of the two edges.
  if (vexdel_session_rewind(engine_, &head, &tail) != 0) {
    status.fail(DCL_REWIND_FAILED);
    return 0;
  }
  // Head, regions and tail are added in the order of the lines in the files, which is the order
  // the lists must have.
  if (head > 0 && !load_edge(status, true, static_cast<int>(head))) return 0;
  if (!walk(status)) return 0;
  if (tail > 0 && !load_edge(status, false, static_cast<int>(tail))) return 0;
  finish(true);
  return 1;
}

int DCL_SessionText::prepare(DCL_Status& status) {
  std::int64_t head = 0, tail = 0;
  if (vexdel_session_rewind(engine_, &head, &tail) != 0) {
    status.fail(DCL_REWIND_FAILED);
    return 0;
  }
  int calls = 0;
  for (;;) {
    int walk_done = 0;
    vexdel_region region;
    // The call that reports the end is counted too: three regions give 4 calls, matching walk,
    // which raises its progress count once per successful call, the last included.
    ++calls;
    if (vexdel_session_next_region(engine_, &walk_done, &region) != 0) {
      status.fail(DCL_NEXT_FAILED);
      return 0;
    }
    if (walk_done) break;
  }
  size_progress(calls);
  return 1;
}

int DCL_SessionText::walk(DCL_Status& status) {
  // Base line of the group being built; -1 means that no group has been started, so the first
  // region closes nothing.
  std::int64_t previous_base = -1;
  region_blocks_ = 0;
  clear_region_flags();
  for (;;) {
    int walk_done = 0;
    vexdel_region region;
    if (vexdel_session_next_region(engine_, &walk_done, &region) != 0) {
      status.fail(DCL_NEXT_FAILED);
      return 0;
    }
    ++done;
    if (walk_done) break;
    // Input 0 is the base and cannot be a contributor; such a region, or one beyond the inputs,
    // gives no block.
    if (region.file < 1 || region.file >= input_count_) continue;
    const bool joins = region.base_first == previous_base && region_blocks_ != input_count_ &&
                       !region_flags_[static_cast<std::size_t>(region.file)];
    if (!joins) {
      if (previous_base != -1) close_region();
      previous_base = region.base_first;
      region_blocks_ = 0;
      clear_region_flags();
    }
    if (!add_region_blocks(status, region)) return 0;
  }
  // The last group has no following region that would close it.
  close_region();
  return 1;
}

int DCL_SessionText::add_base_block(DCL_Status& status, const vexdel_region& region) {
  // The base's lines enter a group once; later regions of the group reuse base_source_ and leave
  // region_blocks_ alone.
  if (region_flags_[0]) return 1;
  DCL_Source* base = region_lines(0, region.base_first, region.base_last);
  if (base == nullptr) {
    status.fail(DCL_NEXT_FAILED);
    return 0;
  }
  register_source(base);
  base_source_ = base;
  const int lines = static_cast<int>(region.base_last - region.base_first + 1);
  add_block_to(0, new (arena()) DCL_Block(base, lines, 0, DCL_NOCHANGE));
  ++region_blocks_;
  return 1;
}

// Adds the contributor's block, and before it the base's block where the region has base lines. An
// insertion has none, so its group can hold contributors alone. A region of a kind not listed adds
// nothing and still counts as success.
int DCL_SessionText::add_region_blocks(DCL_Status& status, const vexdel_region& r) {
  const int base_lines = static_cast<int>(r.base_last - r.base_first + 1);
  const int other_lines = static_cast<int>(r.other_last - r.other_first + 1);
  DCL_Block* block = nullptr;
  switch (r.kind) {
    case VEXDEL_INSERTED:
    case VEXDEL_INSERT_MOVED: {
      DCL_Source* lines = region_lines(r.file, r.other_first, r.other_last);
      if (lines == nullptr) break;
      block = new (arena()) DCL_Block(lines, other_lines, 0, region_kind_to_block_type(r.kind));
      break;
    }
    case VEXDEL_DELETED:
    case VEXDEL_DELETE_MOVED:
      if (!add_base_block(status, r)) return 0;
      // A deletion has no lines of its own in the contributor, so its block shows the base's lines
      // and shares their source with the base block.
      block = new (arena()) DCL_Block(base_source_, base_lines, 0, region_kind_to_block_type(r.kind));
      break;
    case VEXDEL_CHANGED: {
      if (!add_base_block(status, r)) return 0;
      DCL_Source* lines = region_lines(r.file, r.other_first, r.other_last);
      if (lines == nullptr) break;
      block = new (arena()) DCL_Block(lines, other_lines, 0, DCL_CHANGED);
      break;
    }
    case VEXDEL_UNCHANGED: {
      if (!add_base_block(status, r)) return 0;
      DCL_Source* lines = base_source_;
      if (ignore_white_space_) {
        // The input's own lines, which may differ from the base's in white space.
        lines = region_lines(r.file, r.other_first, r.other_last);
        if (lines == nullptr) break;
        keep_source(lines);
      }
      block = new (arena()) DCL_Block(lines, base_lines, 0, DCL_NOCHANGE);
      break;
    }
    default: return 1;
  }
  if (block == nullptr) {
    // A line of the region could not be fetched: the engine has said why.
    status.fail(DCL_NEXT_FAILED);
    return 0;
  }
  add_block_to(r.file, block);
  ++region_blocks_;
  return 1;
}

int DCL_SessionText::load_edge(DCL_Status& status, bool head, int lines) {
  const int mode = head ? DCL_LOAD_HEAD : DCL_LOAD_TAIL;
  // Without the white space option the common edge has the same bytes in each input, so reading it
  // from input 0 serves them all.
  if (!ignore_white_space_) {
    std::uint32_t head_bytes = 0, tail_bytes = 0;
    if (vexdel_session_edge_bytes(engine_, 0, &head_bytes, &tail_bytes) != 0) {
      status.fail(DCL_READ_FAILED);
      return 0;
    }
    return load_common(status, paths_[0], mode, head ? head_bytes : tail_bytes, lines);
  }
  // With white space ignored, the edges match by line but can differ in bytes, so each input is
  // loaded with its own byte count.
  for (int i = 0; i < input_count_; ++i) {
    std::uint32_t head_bytes = 0, tail_bytes = 0;
    if (vexdel_session_edge_bytes(engine_, i, &head_bytes, &tail_bytes) != 0) {
      status.fail(DCL_READ_FAILED);
      return 0;
    }
    // The unique_ptr deletes the source if loading fails; after release the source is handed to
    // register_source or keep_source.
    std::unique_ptr<DCL_Source> source(new_source());
    if (!source->load(status, paths_[static_cast<std::size_t>(i)], mode, head ? head_bytes : tail_bytes))
      return 0;
    DCL_Source* own = source.release();
    const int count = lines != 0 ? lines : own->count_lines(nullptr);
    if (i == 0) {
      register_source(own);
    } else {
      keep_source(own);
    }
    add_block_to(i, new (arena()) DCL_Block(own, count, 0, DCL_COMMON));
    // The merge list gets a block object of its own, which shares input 0's source.
    if (i == 0 && merging_) merge_obj()->add_block(new (arena()) DCL_Block(own, count, 0, DCL_COMMON));
  }
  return 1;
}

DCL_Source* DCL_SessionText::region_lines(int input, std::int64_t first, std::int64_t last) {
  std::string text;
  if (vexdel_session_get_lines(engine_, input, first, last, &text) != 0) return nullptr;
  // The size must be read before the move, which leaves text without its contents.
  const std::size_t size = text.size();
  DCL_SourceFile* source = new (arena()) DCL_SourceFile(std::move(text));
  source->set_length(size);
  return source;
}
