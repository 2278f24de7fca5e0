/*
 * Turns type selectors into type objects and lists the versions a label type marks. Both selector
 * calls go through one template that completes a plain name, resolves it and checks the kind
 * found. The iterator form of the label listing wraps the list form, so there is a single query to
 * maintain.
 */
#include "platform/vcstore/vob/sum/sum_type_objects.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <new>
#include <string>

using namespace vcstore;

namespace {

// A type selector of that kind ("<word>:<name>@<tag>", or a plain name in `vob`) as the type object.
template <class T>
int construct_type(const char* selector, const SUM_Vob& vob, const char* word, int mtype, T& out) {
  // Cleared first, so a failure leaves a null object and not the caller's old one.
  out = T();
  if (!selector || !*selector) return TBS_ST_INVALID;
  std::string text = selector;
  // Either mark means the text is already a selector; otherwise REL1 with the word lbtype and the
  // tag \sample becomes lbtype:REL1@\sample.
  if (text.find(':') == std::string::npos && text.find('@') == std::string::npos) {
    if (vob.is_null()) return TBS_ST_NOT_FOUND;
    SUM_String tag;
    if (int code = vob.tag(tag)) return code;
    text = std::string(word) + ":" + text + "@" + tag.string();
  }
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  int found = 0;
  if (int code = cmd_resolve_general(text.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, &found, nullptr, nullptr,
                                     nullptr, nullptr))
    return code;
  // A brtype selector handed to the label type call may well resolve, but to another kind, and so
  // answers not found.
  if (found != mtype) return TBS_ST_NOT_FOUND;
  out = T(vobh, dbid);
  return 0;
}

}  // namespace

int SUM_BranchType::construct_from_selector(const char* selector, const SUM_Vob& vob, int,
                                            SUM_BranchType& out) {
  return construct_type(selector, vob, "brtype", kMtypeBranchType, out);
}

int SUM_LabelType::construct_from_selector(const char* selector, const SUM_Vob& vob, int,
                                           SUM_LabelType& out) {
  return construct_type(selector, vob, "lbtype", kMtypeLabelType, out);
}

int SUM_LabelType::labeled_versions(SUM_VersionList& out) const {
  out.clear();
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_LabelType::labeled_versions", vob(), [&](const VobRecord& r) -> int {
    // An id of another kind is refused instead of giving an empty list.
    if (object_row(r, static_cast<long long>(dbid())).mtype != kMtypeLabelType) return TBS_ST_INVALID;
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "SELECT version FROM label WHERE type = ?1 ORDER BY element");
    q.bind(1, static_cast<long long>(dbid()));
    while (q.step()) out.append(SUM_Version(vob(), static_cast<vob_dbid_t>(q.int64(0))));
    return 0;
  });
}

int SUM_LabelType::labeled_versions(SUM_VersionIter*& out) const {
  // The lambda holds its own copy, so the iterator may outlive this object.
  const SUM_LabelType type = *this;
  out = new (std::nothrow)
      SUM_VersionIter([type](SUM_VersionList& list) { return type.labeled_versions(list); });
  return out ? 0 : TBS_ST_OUT_OF_MEMORY;
}
