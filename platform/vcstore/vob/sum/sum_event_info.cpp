/*
 * Fills the event record from an area the object owns, keeping the first failure in status_, and
 * frees that area on destruction.
 */
#include "platform/vcstore/vob/sum/sum_event_info.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <cstring>

SUM_EventInfo::SUM_EventInfo(const char* comment, const SUM_Vob& vob, int operation)
    : area_(stg_create_area(0)), event_(), vob_(vob), operation_(operation), status_(0) {
  std::memset(&event_, 0, sizeof event_);
  if (area_ == nullptr) {
    status_ = TBS_ST_INVALID;
    return;
  }
  status_ = vob_event_info_get_curr(0, area_, &event_);
  if (status_ == 0 && comment != nullptr) {
    // The copy lives in the area, so the caller's text need not outlast the constructor.
    event_.comment = stg_area_strdup(area_, comment);
    if (event_.comment == nullptr) status_ = TBS_ST_INVALID;
  }
}

SUM_EventInfo::~SUM_EventInfo() {
  if (area_ != nullptr) stg_delete_area(area_);
}
