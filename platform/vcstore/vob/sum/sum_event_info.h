// SUM_EventInfo: the event record of a change about to be made in a repository by the identity in force,
// now, carrying the caller's comment. The record is what the creation calls take (vob_brtype_create,
// vob_hltype_create, vob_lbtype_create); it lives as long as the object.
#ifndef VCSTORE_SUM_EVENT_INFO_H
#define VCSTORE_SUM_EVENT_INFO_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_obj.h"

class SUM_EventInfo {
 public:
  // `comment` may be NULL (no comment); `operation` is kept for the callers. status() is 0 when the record
  // was made, else the failing code; the identity's right to change is checked by the change itself.
  SUM_EventInfo(const char* comment, const SUM_Vob& vob, int operation);
  ~SUM_EventInfo();
  SUM_EventInfo(const SUM_EventInfo&) = delete;
  SUM_EventInfo& operator=(const SUM_EventInfo&) = delete;

  int status() const { return status_; }
  const vob_event_info_t* info() const { return &event_; }
  const SUM_Vob& vob() const { return vob_; }
  int operation() const { return operation_; }

 private:
  stg_area_t area_;
  vob_event_info_t event_;
  SUM_Vob vob_;
  int operation_;
  int status_;
};

#endif  // VCSTORE_SUM_EVENT_INFO_H
