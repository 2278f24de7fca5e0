// A file handle of the view library. Its value is the repository's uuid and five words (36 bytes): the form
// operations' arguments carry and lists store. A handle is either one view_get_fhandle or view_lookup handed
// out by pointer (the stand-in keeps its copy-area path behind the value, which it leaves zero), or a value
// its caller fills, as view_clnt_cache_name_lookup_ext fills one: the replica uuid of the object's
// repository, then the words below. The view calls take both.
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

// The words of a handle value: the object's dbid (the version the view shows, or a symbolic link; an element
// or a branch when named so), its element's dbid, the repository's generation, and a word kept for the
// callers (0).
enum { VIEW_FH_DBID = 0, VIEW_FH_ELEMENT = 1, VIEW_FH_GENERATION = 2, VIEW_FH_RESERVED = 3 };

#ifdef __cplusplus
}
#endif

#endif
