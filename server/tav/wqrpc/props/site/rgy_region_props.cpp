/*
 * Answers property requests about one registry region. The region's name comes straight from the
 * held string, while the two tag lists are read through a TagWalk, which fetches a batch, hands
 * out its tags one by one and then fetches the next. Tags go to the sink as they are read, so a
 * failure on a later batch comes after part of the list has already been written.
 */
#include "server/tav/wqrpc/props/site/rgy_region_props.h"

#include "platform/vcstore/site/rgy.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/registry/view_tag_entry.h"
#include "server/tav/wqrpc/registry/vob_tag_entry.h"
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kBatch = 100;

// One batch of registry entries and the cursor it came through: the entries not yet taken are released,
// and an open cursor closed, however the listing ends.
struct TagWalk {
  // Null asks for a new listing; rgy_get_entry gets its address and carries the position in it
  // from one batch to the next.
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entries[kBatch] = {};
  int count = 0;
  int next = 0;

  ~TagWalk() {
    release_rest();
    rgy_close_cursor(&cursor);
  }
  // Moves next along as it releases, so a second call, such as the destructor's after a failed
  // read, finds nothing left to release.
  void release_rest() {
    for (; next < count && next < kBatch; ++next) rgy_delete_entry(entries[next]);
  }
  // The old batch has to go before the array is filled again. Both counters are zeroed first, so a
  // call that fails without setting count leaves no stale entries to release.
  int read(int kind, const char* region) {
    release_rest();
    count = next = 0;
    return rgy_get_entry(kind, 0, region, &cursor, kBatch, entries, &count);
  }
  // The next entry's tag in native form; false when the entry has none. The entry is released.
  template <class Entry>
  bool take_tag(Kesh::UString& tag) {
    // Moving next on as the wrapper takes the entry keeps release_rest from releasing it again.
    Entry wrapper(entries[next++]);
    const char* text = wrapper.tag();
    if (text == nullptr) return false;
    tag = native_path_from_cstr(text);
    return true;
  }
};

}  // namespace

RgyRegionProps::RgyRegionProps(const Kesh::UString& region) : region_(region) {}

RgyRegionProps::~RgyRegionProps() = default;

void RgyRegionProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("RgyRegionProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_VIEW_TAG_LIST: record_tag_list(sink, RGY_VIEW_TAG, PVT_VIEW_TAG); break;
    case Tag::WQ_VOB_TAG_LIST: record_tag_list(sink, RGY_VOB_TAG, PVT_VOB_TAG); break;
    case Tag::TEAM_DISPLAY_NAME: sink.record_ustring(region_); break;
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

void RgyRegionProps::record_tag_list(FetchPropResponses& sink, int entry_kind, int32_t value_type) {
  WqStatus status("RgyRegionProps::fetch_prop");
  const NativeString region(region_);
  const Kesh::UString region_path = native_path(region_);
  TagWalk walk;
  bool listing = false;
  for (;;) {
    status.status = walk.read(entry_kind, region.get());
    if (status.status != 0) {
      walk.release_rest();
      rgy_close_cursor(&walk.cursor);
      status.raise(__FILE__, __LINE__);
    }
    // The list start is written once, on the first batch that holds entries; later batches
    // continue the same list.
    if (!listing && walk.count > 0) {
      sink.start_list_property_values(value_type);
      listing = true;
    }
    while (walk.next < walk.count && walk.next < kBatch) {
      Kesh::UString tag;
      const bool has_tag =
          entry_kind == RGY_VOB_TAG ? walk.take_tag<VobTagEntry>(tag) : walk.take_tag<ViewTagEntry>(tag);
      if (has_tag) sink.record_view_vob_tag(value_type, tag, region_path);
    }
    // The cursor decides the end, not the size of the batch: a batch of 2 entries may still leave
    // it open, and then another read follows. It is also null before the first read, so the test
    // has to come after one.
    if (walk.cursor == nullptr) break;
  }
  if (listing) {
    sink.end_list_property_values();
  } else {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
  }
}

const std::set<int32_t>& RgyRegionProps::supported_properties() const {
  // Built on the first call and shared by all later ones, whatever their region, so the contents
  // must not depend on region_.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = PropsResource::supported_properties();
    own.insert({Tag::TEAM_DISPLAY_NAME, Tag::WQ_VIEW_TAG_LIST, Tag::WQ_VOB_TAG_LIST,
                Tag::TEAMPVT_OBJECT_EFFICIENT_LOCATION, Tag::TEAMPVT_OBJECT_ID,
                Tag::TEAMPVT_OBJECT_ID_SELECTOR, Tag::CTG_OBJECT_NAME, Tag::CTG_OBJECT_NAME_SELECTOR,
                Tag::CTG_OBJECT_STABLE_LOCATION, Tag::CTG_RESOURCE_ID, Tag::CTG_RESOURCE_TYPE,
                Tag::TEAM_RESOURCE_TYPE});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
