/*
 * Compares directory listings by walking the events of a ddiff set and making one region from each
 * group of related events. run checks the inputs and builds the lists, then compare opens the set.
 * Equal listings are loaded as one common block; others are walked twice, by prepare to count the
 * steps and by walk to build. During a group, scratch_ holds one block per input; walk hands
 * copies of the filled ones to the lists and lets close_region align them.
 */
#include "lib/mgrs/compare_merge/dcl_session_dir.h"

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/mgrs/compare_merge/ddiff_set.h"

DCL_SessionDir::DCL_SessionDir() { text_merge_ = 0; }

DCL_SessionDir::~DCL_SessionDir() { ddiff_set_close(set_); }

DCL_Source* DCL_SessionDir::new_source() { return new (arena()) DCL_SourceDir; }

int DCL_SessionDir::run(DCL_Status& status, const std::vector<std::string>& paths, int merging, int, int,
                        const std::string& operation) {
  // The lists exist once a run has passed the input count check; a run refused for its count
  // leaves none and may be repeated.
  if (diff_obj(0) != nullptr) return 0;
  status.set_code(DCL_OK);
  dcl_capture_clear();
  DCL_Status::set_substitution_name(operation);
  if (!accept_input_count(status, paths.size())) return 0;
  // A bad input does not end the run here: the listings are still opened, and a failure there
  // replaces the code set by the check.
  const bool inputs_ok = check_inputs(status, paths);
  make_lists(paths, merging);
  for (std::size_t i = 0; i < paths.size(); ++i) scratch_.emplace_back(new_block());
  const int result = compare(status, paths);
  // Scratch blocks hand their sources on; whatever is left is deleted with them by its type.
  scratch_.clear();
  ddiff_set_close(set_);
  set_ = nullptr;
  return result && inputs_ok ? 1 : 0;
}

int DCL_SessionDir::compare(DCL_Status& status, const std::vector<std::string>& paths) {
  std::vector<const char*> names;
  for (const std::string& p : paths) names.push_back(p.c_str());
  char** headers = nullptr;
  if (ddiff_set_open(input_count_, names.data(), &headers, &set_) != 0) {
    // Also after a missing input: the listing could not be read.
    status.fail(DCL_ENGINE_OPEN);
    return 0;
  }
  for (int i = 0; i < input_count_; ++i) {
    diff_obj(i)->obj_name = headers[i] != nullptr ? headers[i] : "";
  }
  int same = 0;
  if (ddiff_set_compare(set_, &same) != 0) {
    if (status.code() == DCL_OK) status.set_code(DCL_COMPARE_FAILED);
    status.take_messages();
    return 0;
  }
  identical_ = same;
  if (same) {
    if (!load_common(status, paths[0], DCL_LOAD_WHOLE, 0, 0)) return 0;
    finish(false);
    return 1;
  }
  if (!prepare(status)) return 0;
  tick(1);
  if (!walk(status)) return 0;
  finish(false);
  return 1;
}

int DCL_SessionDir::prepare(DCL_Status& status) {
  if (ddiff_set_rewind(set_) != 0) {
    status.fail(DCL_REWIND_FAILED);
    return 0;
  }
  int calls = 0;
  for (;;) {
    int walk_done = 0;
    ddiff_event event;
    // The call that reports the end is counted too, because walk also adds one to done for it.
    ++calls;
    if (ddiff_set_next(set_, &walk_done, &event) != 0) {
      status.fail(DCL_NEXT_FAILED);
      return 0;
    }
    if (walk_done) break;
  }
  size_progress(calls);
  return 1;
}

int DCL_SessionDir::walk(DCL_Status& status) {
  if (ddiff_set_rewind(set_) != 0) {
    status.fail(DCL_REWIND_FAILED);
    return 0;
  }
  int walk_done = 0;
  ddiff_event event;
  if (ddiff_set_next(set_, &walk_done, &event) != 0) {
    status.fail(DCL_NEXT_FAILED);
    return 0;
  }
  ++done;
  while (!walk_done) {
    for (std::unique_ptr<DCL_Block>& block : scratch_) {
      block->set_source(nullptr);
      block->set_count(0);
      block->set_type(DCL_COMMON);
    }
    clear_region_flags();
    const int group_type = event.type;
    std::string name_text;
    bool base_taken = false;
    bool by_name = false;  // an insertion group: later events must insert the same name
    for (;;) {
      // An event must name a listing other than the base, and a number outside the range would
      // index scratch_ out of bounds.
      if (event.listing < 1 || event.listing >= input_count_) {
        status.fail(DCL_NEXT_FAILED);
        return 0;
      }
      // Several events of a group can carry the base entry, so it is appended only once and the
      // base's count stays 1.
      if (event.base != nullptr && !base_taken) {
        DCL_Block& base = *scratch_[0];
        if (base.source() == nullptr) {
          DCL_Source* source = new_source();
          // Registering comes before add_entry, which points unchanged and deleted entries at the
          // last registered source.
          register_source(source);
          base.set_source(source);
        }
        static_cast<DCL_SourceDir*>(base.source())->append_item(DCL_SourceDir::item_from_entry(*event.base));
        base.set_count(base.count() + 1);
        // NOCHANGE, as the base's lines of a text region: a region that only keeps the entry turns COMMON
        // in every list when it closes, and one that changes it keeps the base's block inside the region,
        // so that every list has its COMMON blocks at the same places.
        base.set_type(DCL_NOCHANGE);
        base_taken = true;
      }
      if (group_type == DDIFF_INSERTED && event.other != nullptr) name_text = event.other->name;
      if (event.type == DDIFF_INSERTED && group_type == DDIFF_INSERTED) by_name = true;
      add_entry(*scratch_[static_cast<std::size_t>(event.listing)], event.listing, event.other, event.type);
      const int handled_listing = event.listing;
      if (ddiff_set_next(set_, &walk_done, &event) != 0) {
        status.fail(DCL_NEXT_FAILED);
        return 0;
      }
      ++done;
      // A group ends after the last listing or when an event for listing 1 arrives; an insertion
      // does not join another kind of group, nor an unchanged entry an insertion group. With three
      // inputs, an event for listing 2 can join one for listing 1, but whatever follows listing 2
      // opens a new group.
      bool joins = !walk_done && !(event.type == DDIFF_UNCHANGED && group_type == DDIFF_INSERTED) &&
                   !(event.type == DDIFF_INSERTED && group_type != DDIFF_INSERTED) && event.listing != 1 &&
                   handled_listing != input_count_ - 1;
      if (joins && by_name) joins = event.other != nullptr && name_text == event.other->name;
      if (!joins) break;
    }
    for (int i = 0; i < input_count_; ++i) {
      DCL_Block& block = *scratch_[static_cast<std::size_t>(i)];
      if (block.count() == 0) continue;
      add_block_to(i, new (arena()) DCL_Block(block.source(), block.count(), 0, block.type()));
      // The list's block now holds the source, so the scratch block lets go of it before it is
      // reset or deleted.
      block.set_source(nullptr);
    }
    close_region();
  }
  return 1;
}

void DCL_SessionDir::add_entry(DCL_Block& block, int listing, const ddiff_entry* entry, int type) {
  // Unchanged and deleted entries need no text of their own, as the block shows the base's line.
  // For an entry deleted by listing 2, the block gets the base's source, a count of 1 and the type
  // for a deletion.
  const bool shares_base = listing != 0 && (type == DDIFF_UNCHANGED || type == DDIFF_DELETED);
  if (block.source() == nullptr && !shares_base) {
    DCL_Source* source = new_source();
    if (listing == 0) register_source(source);
    block.set_source(source);
    // Until the block is handed on, a source of its own is deleted with it.
    block.set_type(listing == 0 ? DCL_COMMON : ddiff_event_to_block_type(type));
  }
  if (!shares_base && entry != nullptr) {
    static_cast<DCL_SourceDir*>(block.source())->append_item(DCL_SourceDir::item_from_entry(*entry));
  }
  if (block.source() == nullptr) block.set_source(last_registered());
  block.set_count(block.count() + 1);
  block.set_type(listing == 0 ? DCL_COMMON : ddiff_event_to_block_type(type));
}
