/*
 * Changes an object's lock and reports the outcome. Both routes read the current lock, replace
 * what the mask selects, apply the change, then read the lock again and write that second reading
 * as the part, so the client sees the stored state and not an echo of its request. One route goes
 * through the facade, the other through the lock and unlock commands. The request's fields must
 * have been taken in with read() beforehand, since state_ is -1 until then.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_lock_setter.h"

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_obj_change.h"

bool WQW_LockSetter::read_current(WQW_WQase& facade, const WQW_WQase::VobObjectInfo& object, Current& out,
                                  WCM_MemPool& pool, WCM_Status& status) {
  facade.getLockProperties(object, pool, out.state, out.locked_by, out.locked_on, out.description,
                           out.exempt_count, &out.exempt, status);
  return status.is_ok();
}

// The pointers returned lead into the rows of current.exempt or into the request's texts. Nothing
// is copied, so that storage must last until the change has been made.
std::vector<const char*> WQW_LockSetter::exempt_users(const Current& current) const {
  // An empty request list counts too: bit 4 with a count of 0 passes no excluded users instead of
  // keeping the present ones.
  if ((mask_ & MASK_EXCLUDED) != 0) return excluded_;
  std::vector<const char*> users;
  for (int i = 0; i < current.exempt_count && current.exempt != nullptr; ++i)
    users.push_back(current.exempt[i]);
  return users;
}

void WQW_LockSetter::write_part(WQW_RpcResponse& response, const Current& lock, const char* part_name,
                                WCM_Status& status) {
  WQW_ResultPart part(part_name);
  part.add_header_int("LockState", lock.state);
  part.add_header("LockedBy", lock.locked_by);
  // Cut to 32 bits; the initial value -1 stays -1.
  part.add_header_long("LockedOn", static_cast<int32_t>(lock.locked_on));
  part.add_header("Description", lock.description);
  WQW_PropertyGroups::write(response, part, status);
}

void WQW_LockSetter::set_by_facade(WQW_RpcResponse& response, WQW_WQase& facade,
                                   WQW_WQase::VobObjectInfo& object, char* repository_text,
                                   const char* part_name, WCM_MemPool& pool, WCM_Status& status) {
  Current current;
  if (!read_current(facade, object, current, pool, status)) return;
  const int state = (mask_ & MASK_STATE) != 0 ? state_ : current.state;
  std::vector<const char*> users = exempt_users(current);
  // The description goes with a flag that tells whether the request selected it, because
  // description_ is null without bit 2.
  facade.setLockProperties(&object, repository_text, pool, state, static_cast<int>(users.size()),
                           users.empty() ? nullptr : users.data(), (mask_ & MASK_DESCRIPTION) != 0,
                           description_, status);
  if (!status.is_ok()) return;
  // A fresh record, so that no value from before the change can slip into the answer.
  Current after;
  if (read_current(facade, object, after, pool, status)) write_part(response, after, part_name, status);
}

// The commands take the object's selector while the facade's read takes a resolved object, so the
// selector is obtained first and then resolved.
void WQW_LockSetter::set_by_commands(WQW_RpcResponse& response, WQW_WQase& facade,
                                     const SUM_VobObject& object, const char* part_name, WCM_MemPool& pool,
                                     WCM_Status& status) {
  SUM_String selector;
  if (!status.set_status(object.selector(selector))) return;
  WQW_WQase::VobObjectInfo resolved;
  WQW_WQase::resolve_vob_obj(selector.string(), false, resolved, status);
  if (!status.is_ok()) return;
  Current current;
  if (!read_current(facade, resolved, current, pool, status)) return;
  const int state = (mask_ & MASK_STATE) != 0 ? state_ : current.state;
  // Points into `selector`, which must therefore outlive the command call.
  const char* objects[] = {selector.string()};
  wqw_check_cmd_area(pool);
  // State 0 unlocks and any other state locks. State 2 sets the obsolete mark as well, while state
  // 1 locks with the mark at 0.
  if (state != 0) {
    std::vector<const char*> users = exempt_users(current);
    cmd_lock_args_t record{};
    record.kind = CMD_LOCK_KIND;
    record.area = pool.get_area();
    record.objects = objects;
    record.count = 1;
    record.exempt_users = users.empty() ? nullptr : users.data();
    record.exempt_count = static_cast<int>(users.size());
    record.obsolete = state == 2 ? 1 : 0;
    // Without bit 2 the comment fields keep the zeros of the record's initialisation.
    if ((mask_ & MASK_DESCRIPTION) != 0) {
      record.comment = description_;
      record.comment_mode = CMD_COMMENT_GIVEN;
    }
    if (!status.set_status(cmd_lock(&record))) return;
  } else {
    cmd_unlock_args_t record{};
    record.kind = CMD_UNLOCK_KIND;
    record.area = pool.get_area();
    record.objects = objects;
    record.count = 1;
    if (!status.set_status(cmd_unlock(&record))) return;
  }
  Current after;
  if (read_current(facade, resolved, after, pool, status)) write_part(response, after, part_name, status);
}
