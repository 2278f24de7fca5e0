/*
 * Asks the library about one repository object through a held SUM_VobObject: the kind query passes
 * its status back for the caller to check, while the event query turns a non-zero status into a
 * raise.
 */
#include "server/tav/wqrpc/views/vob_object.h"

#include "server/tav/wqrpc/wq_status.h"

namespace WqRpc {

namespace {

constexpr int kCreationEvent = 1;

}  // namespace

VobObject::VobObject(const SUM_VobObject& object) : object_(object) {}

int VobObject::get_mtype(int& mtype) const {
  const SUM_VobObject copy = object_;
  return copy.mtype(&mtype);
}

void VobObject::get_creation_event_info(stg_area_t area, vob_event_info_t& event) const {
  WqStatus status("VobObject::get_creation_event_info");
  status.status = vob_obj_find_event(object_.vob(), object_.dbid(), kCreationEvent, area, &event);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
}

}  // namespace WqRpc
