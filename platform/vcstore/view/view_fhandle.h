// A file handle of the view library. Its value is the repository's uuid and five words (36 bytes): the form
// operations' arguments carry and lists store. The view calls hand handles out by pointer; the stand-in's
// handles keep their copy-area path behind that value, which it leaves zero.
#ifndef VCSTORE_VIEW_FHANDLE_H
#define VCSTORE_VIEW_FHANDLE_H

#include "platform/tbs/tbs_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct view_fhandle_s {
  tbs_uuid_t vob_uuid;
  uint32_t words[5];
};

typedef struct view_fhandle_s* view_fhandle_t;

#ifdef __cplusplus
}
#endif

#endif
