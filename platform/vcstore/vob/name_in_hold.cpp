/*
 * Resolves a name a second time and throws not found unless it still leads to what the caller
 * found earlier. Called inside a change that holds the repository, this closes the gap between
 * lookup and write.
 */
#include "platform/vcstore/vob/name_in_hold.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace vcstore {
namespace {

// The element of a version; an element is its own; 0 for any other object.
long long element_of(const VobRecord& r, long long object) {
  ObjectRow row;
  if (!find_object_row(r, object, row)) return 0;
  if (row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion) return version_row(r, object).element;
  if (row.mtype == kMtypeFileElement || row.mtype == kMtypeDirElement || row.mtype == kMtypeSymlink)
    return object;
  return 0;
}

}  // namespace

void confirm_area_name(const std::string& rel, const VobRecord& r, long long element) {
  VobRecord now;
  long long named = 0;
  // Object ids are compared only together with the repository's id, since another repository may
  // use the same number.
  if (!resolve_area_path(rel, now, named) || now.id != r.id || named != element)
    throw VcsError(TBS_ST_NOT_FOUND, "the name was moved or removed meanwhile");
}

void confirm_name(const std::string& name, const VobRecord& r, long long object) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  vob_dbid_t element = 0;
  if (cmd_resolve_general(name.c_str(), 0, 0, 0, &vobh, &dbid, &element, nullptr, nullptr, nullptr, nullptr,
                          nullptr) == 0 &&
      vob_handle_record(vobh).id == r.id) {
    const long long found = static_cast<long long>(dbid);
    if (found == object) return;
    // Another version of the same element is accepted: the name may now lead to a newer one. A 0
    // never matches, or two unrelated objects without an element would pass as equal.
    const long long mine = element_of(r, object);
    if (mine != 0 && element_of(r, found) == mine) return;
  }
  throw VcsError(TBS_ST_NOT_FOUND, "the name was moved or removed meanwhile");
}

}  // namespace vcstore
