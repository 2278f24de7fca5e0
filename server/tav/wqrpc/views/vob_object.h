// A copy of one repository object, for the creation event and the kind of the object. The repository-object
// providers and the view-resident file-system handles use it.
#ifndef WQRPC_VIEWS_VOB_OBJECT_H
#define WQRPC_VIEWS_VOB_OBJECT_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace WqRpc {

class VobObject {
 public:
  explicit VobObject(const SUM_VobObject& object);

  // The library kind code (mtype) into `mtype`; answers the library status.
  int get_mtype(int& mtype) const;
  // The object's creation event (kind 1) into `event`, its texts from `area`; a failure raises through the
  // status record "VobObject::get_creation_event_info".
  void get_creation_event_info(stg_area_t area, vob_event_info_t& event) const;

 private:
  SUM_VobObject object_;
};

}  // namespace WqRpc

#endif
