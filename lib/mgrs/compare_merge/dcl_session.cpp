/*
 * Turns an engine's report into aligned block lists, one per input, plus a merge result and a
 * region map. A derived run calls make_lists first, then for each region clears the flags, hands
 * over blocks with add_block_to and calls close_region, and ends with finish. The region flags say
 * which inputs gave a block to the current region; close_region reads them together with each
 * list's last block to tell common lines from changed ones. Blocks are made in the session's
 * arena, while two lists hold the sources.
 */
#include "lib/mgrs/compare_merge/dcl_session.h"

#include <algorithm>

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_source.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/ks_system.h"
#include "platform/vcstore/base/pfm.h"

DCL_Session::DCL_Session() {
  pfm_init();
  ks_system_init();
  dcl_capture_on();
}

DCL_Session::~DCL_Session() {
  // Sources made in the arena are left to it, as the lists leave their blocks (see dcl_arena.h).
  for (std::vector<std::unique_ptr<DCL_Source>>* list : {&sources_, &kept_sources_}) {
    for (std::unique_ptr<DCL_Source>& source : *list) {
      // With no heap source counted, the arena lookup is skipped and every pointer is released;
      // otherwise only arena sources are released and unique_ptr deletes the others.
      if (heap_sources_ == 0 || dcl_in_arena(source.get())) source.release();
    }
  }
}

DCL_DiffObj* DCL_Session::new_diff_obj(const std::string& name, int input) {
  return new DCL_DiffObj(name, input);
}

DCL_MergeObj* DCL_Session::new_merge_obj() { return new DCL_MergeObj; }

DCL_Block* DCL_Session::new_block() { return new (arena_) DCL_Block; }

DCL_MergeBlock* DCL_Session::new_merge_block(DCL_Source* source, int count) {
  return new (arena_) DCL_MergeBlock(source, count, text_merge_, &arena_);
}

DCL_DiffObj* DCL_Session::diff_obj(int input) const {
  return input >= 0 && input < dcl_max_inputs ? diff_objs_[input].get() : nullptr;
}

bool DCL_Session::accept_input_count(DCL_Status& status, std::size_t count) {
  if (count >= 1 && count <= static_cast<std::size_t>(dcl_max_inputs)) return true;
  // The count is capped before the cast, so a huge size cannot turn into a negative number in the
  // message.
  imsg_print(IMSG_KIND_ERROR, "Cannot compare %d inputs: from 1 to %d can be compared.\n", IMSG_NO_CATALOGUE,
             static_cast<int>(std::min<std::size_t>(count, 1000000)), dcl_max_inputs);
  status.fail(DCL_ENGINE_OPEN);
  return false;
}

bool DCL_Session::check_inputs(DCL_Status& status, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    fileutl_stat_t st;
    if (fileutl_stat(path.c_str(), 1, &st) != 0) {
      status.set_code(DCL_MISSING_INPUT);
      status.set_name(path);
      return false;
    }
    if (st.nlink == 0 || st.type != FILEUTL_TYPE_REGULAR) {
      status.set_code(DCL_NOT_REGULAR);
      status.set_name(path);
      return false;
    }
  }
  return true;
}

void DCL_Session::make_lists(const std::vector<std::string>& paths, int merging) {
  input_count_ = static_cast<int>(paths.size());
  merging_ = merging;
  for (int i = 0; i < input_count_; ++i) {
    diff_objs_[i].reset(new_diff_obj(paths[static_cast<std::size_t>(i)], i));
    diff_objs_[i]->path = paths[static_cast<std::size_t>(i)];
  }
  // Made even when not merging; merge_obj() then hides it by answering null.
  merge_obj_.reset(new_merge_obj());
  region_flags_.assign(static_cast<std::size_t>(input_count_), 0);
  tick(1);
}

// The sources grow by doubling, as the block lists do (see dcl_block_manager.cpp).
void DCL_Session::register_source(DCL_Source* source) {
  if (!dcl_in_arena(source)) ++heap_sources_;
  sources_.emplace_back(source);
}

void DCL_Session::keep_source(DCL_Source* source) {
  if (!dcl_in_arena(source)) ++heap_sources_;
  kept_sources_.emplace_back(source);
}

DCL_Source* DCL_Session::last_registered() const {
  return sources_.empty() ? nullptr : sources_.back().get();
}

// The flag tells close_region that this input took part, so a region's blocks must go through here
// and not straight into the list.
void DCL_Session::add_block_to(int input, DCL_Block* block) {
  diff_objs_[input]->add_block(block);
  region_flags_[static_cast<std::size_t>(input)] = 1;
}

void DCL_Session::clear_region_flags() { std::fill(region_flags_.begin(), region_flags_.end(), 0); }

void DCL_Session::append_common() {
  DCL_Block* base = diff_objs_[0]->manager().last_block();
  if (base == nullptr) return;
  merge_obj_->add_block(new (arena_) DCL_Block(base->source(), base->count(), 0, DCL_COMMON));
}

void DCL_Session::close_region() {
  int most = 0;
  for (int i = 0; i < input_count_; ++i) most = std::max(most, diff_objs_[i]->total);
  int unchanged = 0, changed = -1;
  for (int i = 0; i < input_count_; ++i) {
    if (!region_flags_[static_cast<std::size_t>(i)]) continue;
    const DCL_Block* last = diff_objs_[i]->manager().last_block();
    if (last != nullptr && (last->type() == DCL_COMMON || last->type() == DCL_NOCHANGE)) {
      ++unchanged;
    } else {
      // With several changed inputs the last one wins and gives the region its place and length.
      changed = i;
    }
  }
  // No input gave a block, so there is nothing to close.
  if (unchanged == 0 && changed < 0) return;
  if (unchanged == input_count_) {
    for (int i = 0; i < input_count_; ++i) diff_objs_[i]->manager().make_last_common();
    if (merging_) append_common();
  } else {
    // The region entry and the merge block must come before the padding: add_block_to would set
    // the flag of a padded input and make PADDING its last block, which add_contributors would
    // then take as that input's version.
    if (changed >= 0) add_region(changed);
    if (merging_) make_merge_block();
    for (int i = 0; i < input_count_; ++i) {
      const int missing = most - diff_objs_[i]->total;
      if (missing <= 0) continue;
      DCL_Source* blank = new_source();
      blank->make_blank_lines(missing);
      add_block_to(i, new (arena_) DCL_Block(blank, missing, 0, DCL_PADDING));
    }
  }
  tick(0);
}

void DCL_Session::add_region(int input) {
  const DCL_Block* last = diff_objs_[input]->manager().last_block();
  DCL_Block* region = new_block();
  region->set_first_line(last->first_line());
  region->set_count(last->count());
  region_map_.add_block(region);
}

void DCL_Session::make_merge_block() {
  DCL_Source* source = new_source();
  source->set_text(placeholder_);
  DCL_MergeBlock* block = new_merge_block(source, source->count_lines(nullptr));
  merge_obj_->add_block(block);
  add_contributors(block);
}

void DCL_Session::add_contributors(DCL_MergeBlock* block) {
  block->reserve_contributors(input_count_);
  for (int i = 0; i < input_count_; ++i) {
    if (region_flags_[static_cast<std::size_t>(i)]) {
      block->add_contributor(*diff_objs_[i]->manager().last_block());
    } else {
      DCL_Block empty(nullptr, 0, diff_objs_[i]->total + 1, DCL_NOCHANGE);
      block->add_contributor(empty);
    }
  }
}

int DCL_Session::load_common(DCL_Status& status, const std::string& path, int mode, std::uint32_t size,
                             int lines) {
  std::unique_ptr<DCL_Source> source(new_source());
  if (!source->load(status, path, mode, size)) return 0;
  DCL_Source* common = source.release();
  register_source(common);
  const int count = lines != 0 ? lines : common->count_lines(nullptr);
  for (int i = 0; i < input_count_; ++i)
    add_block_to(i, new (arena_) DCL_Block(common, count, 0, DCL_COMMON));
  if (merging_) merge_obj_->add_block(new (arena_) DCL_Block(common, count, 0, DCL_COMMON));
  return 1;
}

void DCL_Session::size_progress(int calls) {
  // The cast rounds down: 11 calls give done 2 and total 13, so 11 further steps end exactly at
  // the total.
  done = static_cast<int>(calls * 0.2);
  total = calls + done;
}

void DCL_Session::finish(bool eof_markers) {
  // Reported before the counts are cleared, since a zero total would be shown as 0 percent.
  tick(1);
  total = 0;
  done = 0;
  std::vector<DCL_DiffObj*> lists;
  for (int i = 0; i < input_count_; ++i) lists.push_back(diff_objs_[i].get());
  if (merging_) lists.push_back(merge_obj_.get());
  if (eof_markers) {
    for (DCL_DiffObj* list : lists) {
      const DCL_Block* last = list->manager().last_block();
      // A list whose last line lacks a line feed gets no marker, nor does an empty list.
      if (last != nullptr && last->source() != nullptr && last->source()->ends_with_newline()) {
        list->add_block(new (arena_) DCL_Block(nullptr, 1, 0, DCL_EOF_MARKER));
      }
    }
  }
  if (merging_) merge_obj_->resolve_choices();
  for (DCL_DiffObj* list : lists) {
    list->block_cursor(DCL_CURSOR_SET, -1);
    list->region_cursor(DCL_CURSOR_SET, -1);
  }
  region_map_.block_cursor(DCL_CURSOR_SET, -1);
  region_map_.region_cursor(DCL_CURSOR_SET, -1);
}
