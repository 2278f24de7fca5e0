// cmd_utl_mkelem: puts a new file or folder of a copy area under version control. The file (or folder) must
// be on the disk already (or the file's text come in `contents`), in a folder that is an element (or, with
// `make_path`, whose missing folders on the disk become folder elements first). The element is made with its
// version 0, then, unless `no_checkout`, checked out with the file's contents kept, and, with `checkin`,
// checked in as version 1 holding them, as one change (the triggers that may ask a question run before it
// holds anything). The observer, when given, hears each step with the element's full path once it landed,
// with nothing held: event 0 made, 1 checked out, 2 checked in; a false answer ends the call there with 1001.
#ifndef VCSTORE_CMD_MKELEM_H
#define VCSTORE_CMD_MKELEM_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/cmd/cmd_checkout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MKELEM_KIND = 9 };
enum { CMD_MKELEM_MADE = 0, CMD_MKELEM_CHECKED_OUT = 1, CMD_MKELEM_CHECKED_IN = 2 };
// Comment modes: 5 the comment given, 2 none.
enum { CMD_MKELEM_NO_COMMENT = 2, CMD_MKELEM_COMMENT_GIVEN = 5 };

typedef int (*cmd_mkelem_observer_t)(int event, const char* path, void* data);

// The record, word by word (byte offsets of the 32-bit layout the callers were written against).
typedef struct cmd_utl_mkelem_args_s {
  int kind;                        // 0: CMD_MKELEM_KIND
  stg_area_t area;                 // 4
  const char* const* paths;        // 8: one full path
  int count;                       // 12: 1
  const char* eltype;              // 16: an element type of the repository, or NULL for the kind's own
  int reserved20;                  // 20
  int no_checkout;                 // 24: make the element only
  int checkin;                     // 28: check the first version in
  int reserved32;                  // 32
  int preserve_time;               // 36: the caller set the file's times: the checked-in version keeps them
  int master;                      // 40: the new branch mastered here (kept: every element is mastered here)
  int reserved44;                  // 44
  int make_path;                   // 48: missing folders become elements first
  int ci_parent;                   // 52: kept for the callers (the folder's change is recorded either way)
  int directory;                   // 56: a folder element
  int checkout;                    // 60: kept for the callers (no_checkout decides)
  cmd_mkelem_observer_t observer;  // 64
  void* observer_data;             // 68
  const char* comment;             // 72
  int reserved76;                  // 76
  int comment_mode;                // 80: CMD_MKELEM_COMMENT_GIVEN or CMD_MKELEM_NO_COMMENT
  int reserved84;                  // 84
  int reserved88;                  // 88
  // Ours: NULL, or for a file element the file whose bytes go under control (a caller's upload, which no
  // other request writes) in place of a file on the copy area's disk: it is read inside the making's hold,
  // and the copy area's file takes its text (its times with `preserve_time`) once the making landed. A
  // refused making leaves the copy area's file as it was.
  const char* contents;
} cmd_utl_mkelem_args_t;

// 0; 1072 for a bad record, a path outside a copy area, one already an element, or a file element whose
// file is not a real file (a folder element's folder is made when missing); 1002 for a folder that is no
// element without `make_path`, or an element type the repository does not have; 1006 without the right
// to change the folder; 1001 when the observer stops the call. The checkout-action pair is handed to the
// checkout as it is.
int cmd_utl_mkelem(cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc, void* co_data);

#ifdef __cplusplus
}
#endif

#endif
