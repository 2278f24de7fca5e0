// Whether an object takes part in a hyperlink of a type.
#ifndef VCSTORE_VOB_HLINK_H
#define VCSTORE_VOB_HLINK_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// `has` 1 when a hyperlink of the type `type` ends at the object (direction 0) or starts from it
// (direction 1); 1002 for an unknown object, 1072 for another direction.
int vob_obj_has_hlink(vob_vob_h_t vobh, vob_dbid_t object, vob_dbid_t type, int direction, int* has);

// One end of a hyperlink as vob_hlink_get_info describes it: the repository (NULL when this site cannot reach
// it: `unavailable` 1), the object's id there (0 for a hyperlink without that end), the end's text (from the
// caller's area, "" for none) and the hyperlink type's id as that end's repository knows it (0 when it
// cannot be reached).
typedef struct vob_hlink_end_info_s {
  vob_vob_h_t vob;
  vob_dbid_t object;
  int unavailable;
  const char* text;
  vob_dbid_t type;
} vob_hlink_end_info_t;
typedef struct vob_hlink_info_s {
  vob_hlink_end_info_t from;
  vob_hlink_end_info_t to;
} vob_hlink_info_t;
// The two ends of the hyperlink `hlink`: 0; 1002 for an unknown object, 1072 for one that is no hyperlink.
int vob_hlink_get_info(vob_vob_h_t vobh, vob_dbid_t hlink, stg_area_t area, vob_hlink_info_t* info);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "platform/vcstore/site/site_registry.h"

#include <string>

namespace vcstore {

// A hyperlink of the type `type` from the object `from` whose to end lies in another repository, the one of
// the replica `to_replica_uuid` (its object `to`); with an empty replica uuid and `to` 0, a hyperlink
// without a to end. The site builder's. Its id.
long long add_far_hyperlink(const VobRecord& r, long long type, long long from,
                            const std::string& to_replica_uuid, long long to, const std::string& from_text,
                            const std::string& to_text);

}  // namespace vcstore
#endif

#endif
