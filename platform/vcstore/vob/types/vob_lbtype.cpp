/*
 * Creates and removes label types. Creation validates the three ranged arguments and the acting
 * user before touching the model, then makes the type, sets its scope and occurrence and records a
 * create event under one MetaChange. Removal is left to delete_type_of_kind, which is passed the
 * label kind.
 */
#include "platform/vcstore/vob/types/vob_lbtype.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"

using namespace vcstore;

int vob_lbtype_create(vob_vob_h_t vobh, const char* name, int occurrence, int globalness, int,
                      int master_kind, int, const vob_event_info_t* event, tbs_oid_t* oid) {
  if (!name || !event) return TBS_ST_INVALID;
  return with_record("vob_lbtype_create", vobh, [&](const VobRecord& r) -> int {
    if (occurrence < VOB_TYPE_OCCURS_ELEMENT || occurrence > VOB_TYPE_OCCURS_VERSION) return TBS_ST_INVALID;
    if (globalness < VOB_TYPE_SCOPE_NONE || globalness > VOB_TYPE_SCOPE_LOCAL) return TBS_ST_INVALID;
    // Unlike a branch type, a label type lets the caller choose the master kind.
    if (master_kind < VOB_TYPE_MASTER_SHARED || master_kind > VOB_TYPE_MASTER_BY_TYPE) return TBS_ST_INVALID;
    if (!current_identity().known) return TBS_ST_PERMISSION_DENIED;
    ensure_model(r);
    MetaChange change(r);
    const long long type = make_type(r, kMtypeLabelType, name);
    // A lock on the repository holds its new types too.
    check_changeable(r, type);
    set_type_scope(r, type, globalness, master_kind);
    set_type_occurs(r, type, occurrence);
    // A null comment is recorded as an empty one.
    add_event(r, type, kEventCreate, event->comment ? event->comment : "");
    change.commit();
    // Filled in after the commit, so the caller's oid stays untouched when an earlier step fails.
    if (oid) oid_from_text(object_row(r, type).oid, oid);
    return 0;
  });
}

int vob_lbtype_delete(vob_vob_h_t vobh, vob_dbid_t type, int all, int, const vob_event_info_t* event) {
  return delete_type_of_kind("vob_lbtype_delete", vobh, type, kMtypeLabelType, all, event);
}
