/*
 * Answers questions about repository objects by passing the stored handle and id to the library's
 * calls and turning the results into strings, flags or further objects. Null objects are refused
 * with TBS_ST_INVALID before any library call. The steps between element, branch and version build
 * new objects on the same repository handle. SUM_View::has_checkouts works differently: it
 * searches the databases of the registered repositories itself.
 */
#include "platform/vcstore/vob/sum/sum_vob_object.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Size of the buffer text_of provides; the lambdas pass the same constant as their limit, so the
// two must stay equal.
constexpr size_t kText = 1024;

// Fills `out` from a text call of the libraries.
template <class Call>
int text_of(SUM_String& out, Call&& call) {
  char text[kText];
  int code = call(text);
  // On failure out keeps its former text, as the buffer may hold nothing usable.
  if (code == 0) out.assign(text);
  return code;
}

}  // namespace

int SUM_VobObject::selector(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return text_of(out, [&](char* text) { return vob_obj_get_selector(vob_, dbid_, kText, text); });
}

int SUM_VobObject::univ_selector(SUM_String& out) const {
  SUM_String plain;
  if (int code = selector(plain)) return code;
  tbs_oid_t replica;
  if (int code = vob_ob_get_replica_oid(vob_, &replica)) return code;
  char uuid[TBS_UUID_STR_SIZE];
  std::string text = plain.string();
  // The last @ starts the repository tag: lbtype:REL1@\sample is cut to lbtype:REL1 before the
  // replica's uuid is added. An earlier @ stays, and a text without one is kept whole.
  const size_t at = text.rfind('@');
  if (at != std::string::npos) text.erase(at);
  out.assign(text + "@vobuuid:" + tbs_oid_to_str(&replica, uuid));
  return 0;
}

int SUM_VobObject::mtype(int* out) const {
  if (is_null()) return TBS_ST_INVALID;
  return vob_obj_get_mtype(vob_, dbid_, out);
}

int SUM_Version::convert(const SUM_VobObject& object, SUM_Version& out) {
  // Null until the kind is proved, so a failed conversion does not leave a stale version behind.
  out = SUM_Version();
  int mtype = 0;
  if (int code = object.mtype(&mtype)) return code;
  if (mtype != vcstore::kMtypeFileVersion && mtype != vcstore::kMtypeDirVersion) return TBS_ST_INVALID;
  out = SUM_Version(object.vob(), object.dbid());
  return 0;
}

int SUM_VobObject::type(vob_dbid_t* out) const {
  if (is_null() || !out) return TBS_ST_INVALID;
  return vob_obj_get_type(vob_, dbid_, out);
}

int SUM_VobObject::has_local_mastership(int* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  vob_dbid_t master = 0, here = 0;
  // Mastership is decided by comparing two ids of the same repository: the replica that masters
  // this object and the one found under VOB_WK_THIS_REPLICA.
  if (int code = vob_obj_get_master(vob_, dbid_, 0, &master)) return code;
  if (int code = vob_ob_get_wk_obj(vob_, VOB_WK_THIS_REPLICA, &here)) return code;
  *answer = master == here ? 1 : 0;
  return 0;
}

int SUM_VobObject::description(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  stg_area_t area = stg_create_area(0);
  vob_event_info_t event;
  int code = vob_obj_find_event(vob_, dbid_, vcstore::kEventCreate, area, &event);
  // A checked-out version is described by its checkout.
  if (code == TBS_ST_NOT_FOUND) code = vob_obj_find_event(vob_, dbid_, vcstore::kEventCheckout, area, &event);
  // Taken before the area is deleted, since the comment may live there; an event without a comment
  // gives an empty string.
  if (code == 0) out.assign(event.comment ? event.comment : "");
  stg_delete_area(area);
  return code;
}

int SUM_VobObject::creation_time(int64_t* out) const {
  if (is_null() || !out) return TBS_ST_INVALID;
  stg_area_t area = stg_create_area(0);
  vob_event_info_t event;
  int code = vob_obj_find_event(vob_, dbid_, vcstore::kEventCreate, area, &event);
  // The same fallback as in description, so that both speak of one event; change them together.
  if (code == TBS_ST_NOT_FOUND) code = vob_obj_find_event(vob_, dbid_, vcstore::kEventCheckout, area, &event);
  if (code == 0) *out = event.time;
  stg_delete_area(area);
  return code;
}

int SUM_VobObject::oid(SUM_Oid& out) const {
  if (is_null()) return TBS_ST_INVALID;
  tbs_oid_t id;
  if (int code = vob_obj_get_oid(vob_, dbid_, &id)) return code;
  unsigned char bytes[16];
  static_assert(sizeof id == sizeof bytes, "an oid is 16 bytes");
  // The memory layout is kept as it is, because SUM_Oid::string and SUM_Oid::oid copy these bytes
  // straight back into a tbs_oid_t.
  std::memcpy(bytes, &id, sizeof bytes);
  out = SUM_Oid(bytes);
  return 0;
}

int SUM_VobObject::is_locked(bool* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  stg_area_t area = stg_create_area(0);
  vob_lock_info_t* lock = nullptr;
  int code = vob_obj_get_lock(vob_, dbid_, 0, area, &lock);
  stg_delete_area(area);
  // Having no lock is an ordinary answer: not found becomes success with false, while other
  // failures leave the answer untouched.
  if (code == TBS_ST_NOT_FOUND) code = 0;
  if (code == 0) *answer = lock != nullptr;
  return code;
}

int SUM_VobObject::is_obsolete(bool* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  int obsolete = 0;
  if (int code = vob_obj_get_obsolete(vob_, dbid_, 0, &obsolete)) return code;
  *answer = obsolete != 0;
  return 0;
}

int SUM_Oid::string(SUM_String& out) const {
  tbs_oid_t id;
  std::memcpy(&id, bytes_, sizeof id);
  char text[TBS_UUID_STR_SIZE];
  out.assign(tbs_oid_to_str(&id, text));
  return 0;
}

int SUM_FileSystemObject::pathname(const SUM_View& view, unsigned flags, SUM_String& out) const {
  if (is_null() || view.is_null()) return TBS_ST_INVALID;
  SUM_String tag;
  // The library call below takes the view by its tag, so a view whose tag cannot be read gives no
  // path.
  if (int code = view.tag(tag)) return code;
  return text_of(out, [&](char* text) {
    return vob_obj_to_pname_flags(vob(), dbid(), tag.string(), 0, flags, kText, text);
  });
}

int SUM_Branch::pname(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return text_of(out, [&](char* text) { return vob_branch_get_pname(vob(), dbid(), kText, text); });
}

int SUM_Branch::latest(SUM_Version& out) const {
  vob_dbid_t version = 0;
  if (is_null()) return TBS_ST_INVALID;
  if (int code = vob_branch_get_latest_ver(vob(), dbid(), &version)) return code;
  out = SUM_Version(vob(), version);
  return 0;
}

int SUM_Element::main_branch(SUM_Branch& out) const {
  vob_dbid_t branch = 0;
  if (is_null()) return TBS_ST_INVALID;
  if (int code = vob_elem_get_main_branch(vob(), dbid(), &branch)) return code;
  out = SUM_Branch(vob(), branch);
  return 0;
}

int SUM_Element::checkout(const SUM_View& view, SUM_Version& out) const {
  if (is_null() || view.is_null()) return TBS_ST_INVALID;
  SUM_Uuid uuid;
  if (int code = view.uuid(uuid)) return code;
  vob_ckout_info_t info;
  // The view is matched by its uuid here, unlike in pathname, which passes the tag.
  if (int code = vob_elem_get_ckout(vob(), dbid(), &uuid.uuid(), &info)) return code;
  out = SUM_Version(vob(), info.version);
  return 0;
}

int SUM_Version::element(SUM_Element& out) const {
  vob_dbid_t element = 0;
  if (is_null()) return TBS_ST_INVALID;
  if (int code = vob_ver_get_element(vob(), dbid(), &element)) return code;
  out = SUM_Element(vob(), element);
  return 0;
}

int SUM_Version::branch(SUM_Branch& out) const {
  vob_dbid_t branch = 0;
  if (is_null()) return TBS_ST_INVALID;
  if (int code = vob_ver_get_branch(vob(), dbid(), &branch)) return code;
  out = SUM_Branch(vob(), branch);
  return 0;
}

int SUM_Version::predecessor(SUM_Version& out) const {
  vob_dbid_t pred = 0;
  if (is_null()) return TBS_ST_INVALID;
  if (int code = vob_ver_get_pred_ver(vob(), dbid(), &pred)) return code;
  // An id of 0 from the call would make a null version, which is_null tells apart.
  out = SUM_Version(vob(), pred);
  return 0;
}

int SUM_Version::id_string(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return text_of(out, [&](char* text) { return vob_ver_get_idstr(vob(), dbid(), kText, text); });
}

int SUM_Version::is_checked_out(bool* answer) const {
  int out = 0;
  if (is_null() || !answer) return TBS_ST_INVALID;
  if (int code = vob_ver_is_checked_out(vob(), dbid(), &out)) return code;
  *answer = out != 0;
  return 0;
}

int SUM_Version::get_checked_out_to_view(SUM_View& out) const {
  if (is_null()) return TBS_ST_INVALID;
  vob_ckout_info_t info;
  if (int code = vob_ver_get_ckout_info(vob(), dbid(), &info)) return code;
  // The checkout record gives the view's uuid; turning that into a view may still fail, and that
  // code is then the answer.
  return SUM_View::construct_from_uuid(SUM_Uuid(info.view), out);
}

int SUM_View::has_checkouts(bool* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  // Checkouts are kept in each repository's own metadata database, so no single table can answer.
  // The tags are read into a list first, then the repositories are asked one by one until one has
  // a checkout for this view.
  return vcstore::vcs_call("SUM_View::has_checkouts", [&]() -> int {
    std::vector<std::string> tags;
    vcstore::SqliteStmt q(vcstore::site_db().handle(), "SELECT tag FROM vob ORDER BY tag");
    while (q.step()) tags.push_back(q.utf8(0));
    *answer = false;
    for (const std::string& tag : tags) {
      vcstore::VobRecord r;
      // A tag that no longer resolves is passed over, so one missing repository does not fail the
      // whole question.
      if (!vcstore::find_vob_by_tag(tag, r)) continue;
      vcstore::SqliteStmt c(vcstore::vob_meta_db(r.storage).handle(),
                            "SELECT 1 FROM checkout WHERE view_uuid = ?1 LIMIT 1");
      c.bind_utf8(1, uuid_);
      if (c.step()) {
        *answer = true;
        // One row settles the answer, so the remaining repositories are not opened.
        break;
      }
    }
    return 0;
  });
}
