/*
 * Reads groups of properties and writes them as response parts under names the caller chooses. A
 * sender has the values put into local variables, gives up if the status has failed, and then
 * builds and writes its parts one by one, stopping at the first that cannot be written. The two
 * methods that add headers write nothing themselves: they extend a part that the caller owns and
 * sends. Labels are split in two, label_names collecting them and send_labels writing them.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"

#include <cstdint>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

// Status of a request whose response can no longer be written.
constexpr int k_status_stop = 1055;

const char* true_false(bool value) { return value ? "true" : "false"; }

// Decides whether label_names asks the library at all; an object of another kind simply has no
// labels.
bool is_version_kind(uint32_t kind) { return kind == 3 || kind == 6 || kind == 8; }

}  // namespace

// The response reports failure with true, so the result is turned round here: true means the
// caller may go on. A successful write leaves the status as it was and does not clear an earlier
// error.
bool WQW_PropertyGroups::write(WQW_RpcResponse& response, const WQW_ResultPart& part, WCM_Status& status) {
  if (!response.write_part(part, false)) return true;
  status.set_status(k_status_stop);
  return false;
}

void WQW_PropertyGroups::add_creation_headers(WQW_ResultPart& part, const char* name, const char* kind,
                                              const vob_event_info_s& creation) {
  part.add_header("Name", name);
  part.add_header("Kind", kind);
  part.add_header("User", creation.user);
  part.add_header("Group", creation.group);
  // Passed at full 64-bit width, unlike the lock time in send_lock, which is cut to 32 bits.
  part.add_header_int64("CreatedOn", creation.time);
  part.add_header("Description", creation.comment);
}

// Adds the predecessor headers and then the activity headers. On false the status holds the reason
// and the part may already carry some of them, so the caller should not send it.
bool WQW_PropertyGroups::add_version_headers(WQW_ResultPart& part, const WQW_WQase::VobObjectInfo& version,
                                             WCM_Status& status) {
  vob_dbid_t predecessor = 0;
  // Kept in a local variable because "not found" is an ordinary answer here and must not reach the
  // status.
  const int code = vob_ver_get_pred_ver(version.vob, version.dbid, &predecessor);
  // Success with predecessor 0 also means there is none: it gives HasPredecessor "false", just as
  // "not found" does.
  if (code == 0 && predecessor != 0) {
    char id[1024];
    if (!status.set_status(vob_ver_get_idstr(version.vob, predecessor, sizeof id, id))) return false;
    part.add_header("HasPredecessor", "true");
    part.add_header("Predecessor", id);
  } else if (code == 0 || code == TBS_ST_NOT_FOUND) {
    part.add_header("HasPredecessor", "false");
  } else {
    status.set_status(code);
    return false;
  }

  // SUM_Version needs a repository object, so the raw handle is wrapped first.
  SUM_Vob vob;
  if (!status.set_status(SUM_Vob::construct_from_handle(version.vob, vob))) return false;
  SUM_Activity activity;
  // One variable carries the outcome of two calls: the title is asked for just when the activity
  // was found. "Not found" from either gives HasActivity "false", and any other error ends the
  // method.
  int found = SUM_Version(vob, version.dbid).activity(activity);
  SUM_String title;
  if (found == 0) found = activity.title(title);
  if (found == TBS_ST_NOT_FOUND) {
    part.add_header("HasActivity", "false");
  } else if (!status.set_status(found)) {
    return false;
  } else {
    part.add_header("HasActivity", "true");
    part.add_header_string("Activity", title);
  }
  status.set_status(0);
  return true;
}

// HasMaster is the facade's answer here, whereas WQW_OxaPropertyParts::send_mastership derives it
// from the metatype.
void WQW_PropertyGroups::send_mastership(WQW_RpcResponse& response, WQW_WQase& facade,
                                         const WQW_WQase::VobObjectInfo& object, const char* part_name,
                                         WCM_Status& status) {
  // Left uninitialised, so the buffers may be read only after the status check below has passed.
  char current[1024];
  char master[1024];
  int replicated = 0;
  int has_master = 0;
  facade.getMastershipProperties(object, current, master, replicated, has_master, status);
  if (!status.is_ok()) return;
  WQW_ResultPart part(part_name);
  part.add_header("CurrentReplica", current);
  part.add_header("MasterReplica", master);
  part.add_header("IsReplicated", true_false(replicated != 0));
  part.add_header("HasMaster", true_false(has_master != 0));
  write(response, part, status);
}

void WQW_PropertyGroups::send_protection(WQW_RpcResponse& response, WQW_WQase& facade,
                                         const WQW_WQase::VobObjectInfo& object, const char* part_name,
                                         DirForm form, WCM_Status& status) {
  bool is_dir = false;
  char* owner = nullptr;
  char* group = nullptr;
  unsigned long mode = 0;
  facade.getProtectionProperties(object, is_dir, &owner, &group, mode, status);
  if (!status.is_ok()) return;
  WQW_ResultPart part(part_name);
  // Clients of the different operations expect different spellings: a directory is "1" with
  // DIR_AS_ONE_ZERO and "true" otherwise.
  part.add_header("IsDir", form == DIR_AS_ONE_ZERO ? (is_dir ? "1" : "0") : true_false(is_dir));
  part.add_header("Owner", owner);
  part.add_header("Group", group);
  part.add_header_ulong("Access", mode);
  write(response, part, status);
}

// Sends the attribute parts first and the hyperlink parts after them. An object with two
// attributes and one hyperlink gives three parts, and one with neither gives none while the status
// stays good.
void WQW_PropertyGroups::send_custom(WQW_RpcResponse& response, WQW_WQase& facade,
                                     const WQW_WQase::VobObjectInfo& object, char* object_name,
                                     const char* attribute_part, const char* hyperlink_part,
                                     WCM_MemPool& pool, WCM_Status& status) {
  int attribute_count = 0;
  char(*names)[256] = nullptr;
  char(*values)[256] = nullptr;
  int hyperlink_count = 0;
  char** hyperlinks = nullptr;
  facade.getCustomProperties(object, object_name, pool, attribute_count, &names, &values, hyperlink_count,
                             hyperlinks, status);
  if (!status.is_ok()) return;
  // names[i] and values[i] belong together. The null tests guard against a count that comes
  // without its arrays.
  for (int i = 0; i < attribute_count && names != nullptr && values != nullptr; ++i) {
    WQW_ResultPart part(attribute_part);
    part.add_header("AttrType", names[i]);
    part.add_header("AttrValue", values[i]);
    if (!write(response, part, status)) return;
  }
  for (int i = 0; i < hyperlink_count && hyperlinks != nullptr; ++i) {
    WQW_ResultPart part(hyperlink_part);
    part.add_header("HLink", hyperlinks[i]);
    if (!write(response, part, status)) return;
  }
}

// Writes the lock part even when nobody is excluded, then one part per excluded user, so three
// users make four parts.
void WQW_PropertyGroups::send_lock(WQW_RpcResponse& response, WQW_WQase& facade,
                                   const WQW_WQase::VobObjectInfo& object, const char* lock_part,
                                   const char* excluded_part, WCM_MemPool& pool, WCM_Status& status) {
  int state = 0;
  char locked_by[256];
  long locked_on = -1;
  char* description = nullptr;
  int exempt_count = 0;
  char(*exempt)[256] = nullptr;
  facade.getLockProperties(object, pool, state, locked_by, locked_on, description, exempt_count, &exempt,
                           status);
  if (!status.is_ok()) return;
  WQW_ResultPart part(lock_part);
  part.add_header_long("LockState", state);
  part.add_header("LockedBy", locked_by);
  // The cut to 32 bits keeps the initial -1 as -1.
  part.add_header_long("LockedOn", static_cast<int32_t>(locked_on));
  part.add_header("Description", description);
  if (!write(response, part, status)) return;
  for (int i = 0; i < exempt_count && exempt != nullptr; ++i) {
    WQW_ResultPart user(excluded_part);
    user.add_header("ExcludedUser", exempt[i]);
    if (!write(response, user, status)) return;
  }
}

void WQW_PropertyGroups::send_labels(WQW_RpcResponse& response, const WQW_WQase::VobObjectInfo& object,
                                     const char* part_name, WCM_MemPool& pool, WCM_Status& status) {
  int count = 0;
  char(*labels)[256] = nullptr;
  label_names(object, pool, count, &labels, status);
  if (!status.is_ok()) return;
  for (int i = 0; i < count && labels != nullptr; ++i) {
    WQW_ResultPart part(part_name);
    part.add_header("LabelValue", labels[i]);
    if (!write(response, part, status)) return;
  }
}

// The names go into a block from the pool, so the caller frees nothing. The status has to be
// tested before `count` and `labels` are used, as send_labels does.
void WQW_PropertyGroups::label_names(const WQW_WQase::VobObjectInfo& object, WCM_MemPool& pool, int& count,
                                     char (**labels)[256], WCM_Status& status) {
  count = 0;
  if (!is_version_kind(object.kind)) return;
  vob_dbid_t* ids = nullptr;
  int found = 0;
  status.set_status(cmd_utl_get_labels(object.vob, object.dbid, -1, pool.get_area(), &ids, &found));
  // A version without labels is no error: the status is cleared and the count stays 0.
  if (status.is_not_found()) {
    status.set_status(0);
    return;
  }
  if (!status.is_ok() || found <= 0 || labels == nullptr) return;
  // Set before the names are fetched, so it can be above 0 although the allocation or a name
  // look-up then fails.
  count = found;
  // One block holds all names in rows of 256 bytes: three labels take 768 bytes, and the third
  // starts at byte 512.
  auto* names = static_cast<char(*)[256]>(pool.calloc(static_cast<unsigned>(found) * 256u));
  if (names == nullptr) {
    status.set_status(1062);
    return;
  }
  *labels = names;
  for (int i = 0; i < found; ++i) {
    // The first name that cannot be read ends the loop with its code in the status, and
    // send_labels then writes no labels at all.
    if (!status.set_status(vob_obj_get_name(object.vob, ids[i], sizeof names[i], names[i]))) return;
  }
}
