// vob_ob_next_ckouts: the checkouts of one view in a repository, in batches.
#ifndef VCSTORE_VOB_OB_CKOUTS_H
#define VCSTORE_VOB_OB_CKOUTS_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A checkout record (1320 bytes); the callers read the two words at its end.
typedef struct vob_ckout_rec_s {
  tbs_uuid_t view;       // the view the checkout belongs to
  uint32_t element;      // the element checked out
  uint32_t branch;       // its branch
  int32_t reserved;      // 1 for a reserved checkout
  uint8_t unused[1276];  // not filled here
  uint32_t version;      // offset 1304: the checked-out version
  uint32_t predecessor;  // offset 1308: the version it was checked out from
  uint8_t unused2[8];
} vob_ckout_rec_t;

// The most records one call hands out, whatever `max` asks.
enum { VOB_OB_CKOUTS_BATCH_MAX = 4096 };

// Fills `records` (room for `max`) with the next checkouts of the view in the repository, ordered by their
// versions: the first call with `*cursor` 0. A call that hands out records leaves `*cursor` non-zero for the
// next one; the call that finds nothing more sets it to 0 and hands out nothing (`*count` 0). 1072 for a
// negative cursor or a `max` below 1.
int vob_ob_next_ckouts(vob_vob_h_t vobh, const tbs_uuid_t* view, int* cursor, int max,
                       vob_ckout_rec_t* records, int* count);

#ifdef __cplusplus
}
#endif

#endif
