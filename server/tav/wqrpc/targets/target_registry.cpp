// The registry side of a target: regions (ARG_REGISTRY_REGION) and tags (ARG_VOBTAG, ARG_VIEWTAG and both
// sides of ARG_VOB_TAG_AS_DIRECTORY), each asked of the registry once.
#include "server/tav/wqrpc/targets/target_resource_arg.h"

#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/wq_status.h"

#include <cstring>
#include <string>

namespace WqRpc {

namespace {

// Entries asked for in one registry call; the region listing is read in rounds of this size.
constexpr int kBatch = 100;
constexpr size_t kFieldBuffer = 1024;

// Raises the internal error and does not return, so callers use a pointer right after its null
// test with no further branch.
[[noreturn]] void refuse(const char* text) {
  TavRpc::InternalErrorException::raise(Kesh::UString(Kesh::Utf8String(std::string(text))));
}

// ARG_VOB_TAG_AS_DIRECTORY answers true to both tests, because its record holds a VOB tag and a
// view tag, each with its own region and look-up flags.
bool has_vob_side(int type) { return type == ARG_VOBTAG || type == ARG_VOB_TAG_AS_DIRECTORY; }
bool has_view_side(int type) { return type == ARG_VIEWTAG || type == ARG_VOB_TAG_AS_DIRECTORY; }

// The code-page form of a tag or region for a registry call; null when it does not fit the registry's
// 1024-byte texts, which then holds no such name. The copy outlives the next conversion.
bool library_copy(const Kesh::UString& text, std::string& out) {
  const char* converted = native_cstr(text);
  if (converted == nullptr) return false;
  out = converted;
  return true;
}

// Finds the tag of that kind in the region: the entry (the caller's) or null.
rgy_entry_t find_tag(int kind, const Kesh::UString& region, const Kesh::UString& tag, bool& exists) {
  std::string region_text;
  std::string tag_text;
  if (!library_copy(region, region_text) || !library_copy(tag, tag_text)) return nullptr;
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entry = nullptr;
  int count = 0;
  // One entry at most is asked for. `exists` is only ever raised to true: a failed call or a count
  // of 0 leaves it as it was and raises no exception.
  const int status =
      rgy_findbystring_entry(kind, 0, region_text.c_str(), 10, tag_text.c_str(), &cursor, 1, &entry, &count);
  if (status == 0 && count >= 1) exists = true;
  rgy_close_cursor(&cursor);
  return status == 0 && count >= 1 ? entry : nullptr;
}

}  // namespace

// Passes only an ARG_REGISTRY_REGION target holding a RegionRecord with a non-empty region. It
// tests the object's form and asks nothing of the registry.
void TargetResourceArg::check_xdr_region_consistency() {
  if (type_ != ARG_REGISTRY_REGION) {
    refuse("type is not ARG_REGISTRY_REGION, so check_xdr_region_consistency() illegal");
  }
  const RegionRecord* r = record<RegionRecord>();
  if (r == nullptr) refuse("ARG_REGISTRY_REGION object not correctly initialized");
  if (r->region.empty()) refuse("ARG_REGISTRY_REGION object not correctly initialized (NULL tag)");
}

// Lists the registry's regions batch by batch and compares each name, byte for byte, with the
// code-page form of this target's region. A hit is kept in the record, so a later call returns
// true at once. After a miss a direct call lists the regions again; the accessors avoid that by
// testing `checked` first.
bool TargetResourceArg::check_if_region_exists() {
  WqStatus status("TargetResourceArg::check_if_region_exists");
  auto* r = std::get_if<RegionRecord>(&marshal_.record);
  if (r == nullptr) refuse("ARG_REGISTRY_REGION object not correctly initialized");
  // Set before the search, so a region that is not found, or whose name does not fit, also counts
  // as looked up.
  r->lookup.checked = true;
  if (r->lookup.exists) return true;
  std::string wanted;
  if (!library_copy(r->region, wanted)) return false;
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entries[kBatch];
  while (!r->lookup.exists) {
    int count = 0;
    // A failed call ends the listing without an exception, and the region then counts as not
    // existing.
    if (rgy_get_entry(RGY_REGION, 0, nullptr, &cursor, kBatch, entries, &count) != 0) break;
    // The loop goes through the whole batch even after a hit, because each entry has to be
    // released; only the comparison is skipped. With 250 regions and full batches the rounds bring
    // 100, 100 and 50 entries.
    for (int i = 0; i < count && i < kBatch; ++i) {
      char name[kFieldBuffer];
      if (!r->lookup.exists && rgy_getstring_from_entry(entries[i], 10, sizeof name, name) == 0 &&
          std::strcmp(name, wanted.c_str()) == 0) {
        r->lookup.exists = true;
      }
      rgy_delete_entry(entries[i]);
    }
    // The first call starts from a null cursor, so another round with a null one would list the
    // regions from the beginning again.
    if (cursor == nullptr) break;
  }
  rgy_close_cursor(&cursor);
  return r->lookup.exists;
}

// Gives the region only when the registry knows it; an unknown region gives an empty text, not an
// exception. The consistency check comes first, so `r` below cannot be null.
void TargetResourceArg::registry_region_name(Kesh::UString& out) {
  if (type_ != ARG_REGISTRY_REGION)
    refuse("type is not ARG_REGISTRY_REGION, so registry_region_name() illegal");
  check_xdr_region_consistency();
  out = Kesh::UString();
  const RegionRecord* r = record<RegionRecord>();
  if (!r->lookup.checked) check_if_region_exists();
  if (r->lookup.exists) out = r->region;
}

// Refuses a missing record but, unlike registry_region_name(), not an empty region.
void TargetResourceArg::registry_region_exists(bool& out) {
  if (type_ != ARG_REGISTRY_REGION)
    refuse("type is not ARG_REGISTRY_REGION, so registry_region_exists() illegal");
  const RegionRecord* r = record<RegionRecord>();
  if (r == nullptr) refuse("ARG_REGISTRY_REGION object not correctly initialized");
  if (!r->lookup.checked) check_if_region_exists();
  out = r->lookup.exists;
}

// Checks that the record fits the type and that its texts are filled in. For
// ARG_VOB_TAG_AS_DIRECTORY both sides must be complete: a good VOB tag beside an empty view region
// still raises.
void TargetResourceArg::check_xdr_tag_consistency() {
  if (!has_vob_side(type_) && !has_view_side(type_)) {
    refuse(
        "type is not ARG_VIEWTAG, ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY, so check_xdr_tag_consistency() "
        "illegal");
  }
  const Kesh::UString* vob_tag = nullptr;
  const Kesh::UString* vob_region = nullptr;
  const Kesh::UString* view_tag = nullptr;
  const Kesh::UString* view_region = nullptr;
  if (type_ == ARG_VOBTAG) {
    if (auto* r = record<VobTagEntryRecord>()) {
      vob_tag = &r->vob_tag;
      vob_region = &r->vob_tag_region;
    }
  } else if (type_ == ARG_VIEWTAG) {
    if (auto* r = record<ViewTagEntryRecord>()) {
      view_tag = &r->view_tag;
      view_region = &r->view_tag_region;
    }
  } else if (auto* r = record<TagPairRecord>()) {
    vob_tag = &r->vob_tag;
    vob_region = &r->vob_tag_region;
    view_tag = &r->view_tag;
    view_region = &r->view_tag_region;
  }
  // Tag and region pointers are set in pairs, so testing the tags is enough. Both are null when
  // the record is of another kind than the type calls for.
  if (vob_tag == nullptr && view_tag == nullptr) {
    refuse("ARG_VIEWTAG, ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized");
  }
  if (vob_tag != nullptr) {
    if (vob_tag->empty())
      refuse("ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL tag)");
    if (vob_region->empty()) {
      refuse("ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL region)");
    }
  }
  if (view_tag != nullptr) {
    if (view_tag->empty()) {
      refuse("ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL tag)");
    }
    if (view_region->empty()) {
      refuse("ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL region)");
    }
  }
}

// Asks the registry on every call, whatever the flags say, so callers look at `checked` first. The
// entry returned must be released with rgy_delete_entry.
rgy_entry_t TargetResourceArg::check_if_vob_tag_exists() {
  WqStatus status("TargetResourceArg::check_if_vob_tag_exists");
  if (!has_vob_side(type_))
    refuse("type is not ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY, so check_if_vob_tag_exists() illegal");
  if (auto* r = std::get_if<VobTagEntryRecord>(&marshal_.record)) {
    r->vob.checked = true;
    return find_tag(RGY_VOB_TAG, r->vob_tag_region, r->vob_tag, r->vob.exists);
  }
  if (auto* r = std::get_if<TagPairRecord>(&marshal_.record)) {
    r->vob.checked = true;
    return find_tag(RGY_VOB_TAG, r->vob_tag_region, r->vob_tag, r->vob.exists);
  }
  refuse("ARG_VIEWTAG, ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized");
}

// The view counterpart of check_if_vob_tag_exists(), with flags of its own: for a tag pair,
// looking up one side leaves the other unchecked.
rgy_entry_t TargetResourceArg::check_if_view_tag_exists() {
  WqStatus status("TargetResourceArg::check_if_view_tag_exists");
  if (!has_view_side(type_))
    refuse("type is not ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECTORY, so check_if_view_tag_exists() illegal");
  if (auto* r = std::get_if<ViewTagEntryRecord>(&marshal_.record)) {
    r->view.checked = true;
    return find_tag(RGY_VIEW_TAG, r->view_tag_region, r->view_tag, r->view.exists);
  }
  if (auto* r = std::get_if<TagPairRecord>(&marshal_.record)) {
    r->view.checked = true;
    return find_tag(RGY_VIEW_TAG, r->view_tag_region, r->view_tag, r->view.exists);
  }
  refuse("ARG_VIEWTAG, ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized");
}

// Hands out the entry only when this call makes the look-up. Once `checked` is set, here or by
// vob_tag() or vob_tag_region(), `out` is null even for a tag that exists, so null alone does not
// mean an unknown tag.
void TargetResourceArg::vob_tag_entry(rgy_entry_t& out) {
  if (!has_vob_side(type_))
    refuse("type is not ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY, so vob_tag_entry() illegal");
  check_xdr_tag_consistency();
  // After the consistency check a record that is not a VobTagEntryRecord must be a TagPairRecord,
  // so the second pointer is not null.
  const Lookup& lookup = record<VobTagEntryRecord>() != nullptr ? record<VobTagEntryRecord>()->vob
                                                                : record<TagPairRecord>()->vob;
  out = lookup.checked ? nullptr : check_if_vob_tag_exists();
}

// Follows the rule of vob_tag_entry(): an earlier view_tag() or view_tag_region() has used up the
// look-up that would yield the entry.
void TargetResourceArg::view_tag_entry(rgy_entry_t& out) {
  if (!has_view_side(type_))
    refuse("type is not ARG_VIEWTAG or ARG_VOB_TAG_DIRECTORY, so view_tag_entry() illegal");
  check_xdr_tag_consistency();
  const Lookup& lookup = record<ViewTagEntryRecord>() != nullptr ? record<ViewTagEntryRecord>()->view
                                                                 : record<TagPairRecord>()->view;
  out = lookup.checked ? nullptr : check_if_view_tag_exists();
}

void TargetResourceArg::vob_tag(Kesh::UString& out) {
  if (!has_vob_side(type_))
    refuse("type is not ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY, so vob_tag() illegal");
  check_xdr_tag_consistency();
  out = Kesh::UString();
  const bool single = record<VobTagEntryRecord>() != nullptr;
  // A reference, not a copy: the look-up below changes the flags in the record, and the test of
  // `exists` must see the new value.
  const Lookup& lookup = single ? record<VobTagEntryRecord>()->vob : record<TagPairRecord>()->vob;
  // Only the flag is wanted here, so the entry is released at once.
  if (!lookup.checked) rgy_delete_entry(check_if_vob_tag_exists());
  if (lookup.exists) out = single ? record<VobTagEntryRecord>()->vob_tag : record<TagPairRecord>()->vob_tag;
}

// Shares its flags with vob_tag(), so calling both costs one look-up. The region comes from the
// record, not from the registry's entry.
void TargetResourceArg::vob_tag_region(Kesh::UString& out) {
  if (!has_vob_side(type_))
    refuse("type is not ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY, so vob_tag_region() illegal");
  check_xdr_tag_consistency();
  out = Kesh::UString();
  const bool single = record<VobTagEntryRecord>() != nullptr;
  const Lookup& lookup = single ? record<VobTagEntryRecord>()->vob : record<TagPairRecord>()->vob;
  if (!lookup.checked) rgy_delete_entry(check_if_vob_tag_exists());
  if (lookup.exists) {
    out = single ? record<VobTagEntryRecord>()->vob_tag_region : record<TagPairRecord>()->vob_tag_region;
  }
}

// The look-up takes tag and region together, so a tag known only in another region gives an empty
// text.
void TargetResourceArg::view_tag(Kesh::UString& out) {
  if (!has_view_side(type_))
    refuse("type is not ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECORY, so view_tag() illegal");
  check_xdr_tag_consistency();
  out = Kesh::UString();
  const bool single = record<ViewTagEntryRecord>() != nullptr;
  const Lookup& lookup = single ? record<ViewTagEntryRecord>()->view : record<TagPairRecord>()->view;
  if (!lookup.checked) rgy_delete_entry(check_if_view_tag_exists());
  if (lookup.exists)
    out = single ? record<ViewTagEntryRecord>()->view_tag : record<TagPairRecord>()->view_tag;
}

// An empty result means that the tag was not found in its region; it cannot stem from an empty
// region in the record, which the consistency check refuses.
void TargetResourceArg::view_tag_region(Kesh::UString& out) {
  if (!has_view_side(type_))
    refuse("type is not ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECTORY, so view_tag_region() illegal");
  check_xdr_tag_consistency();
  out = Kesh::UString();
  const bool single = record<ViewTagEntryRecord>() != nullptr;
  const Lookup& lookup = single ? record<ViewTagEntryRecord>()->view : record<TagPairRecord>()->view;
  if (!lookup.checked) rgy_delete_entry(check_if_view_tag_exists());
  if (lookup.exists) {
    out = single ? record<ViewTagEntryRecord>()->view_tag_region : record<TagPairRecord>()->view_tag_region;
  }
}

}  // namespace WqRpc
