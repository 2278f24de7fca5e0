// tbs: the result codes (tbs_status_codes.h) and their texts, the libraries' own message catalogue and the
// internal-error log.
#ifndef VCSTORE_TBS_STATUS_H
#define VCSTORE_TBS_STATUS_H

#include "platform/vcstore/base/tbs_status_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

// The text of a code; a code outside the table gives "Unknown error <code>" (valid until the calling thread
// asks for the next unknown code).
const char* tbs_strerror(int code);

// The descriptor of the libraries' own catalogue ("tbs"), for the imsg_ calls and the callers' status texts.
void* _tbs_cmsg_tbs_msg_table_adr(void);

// Records an internal error: one line in "internal_errors.log" of the home's log folder with the time, the
// process, the domain (a subsystem or catalogue name), the source file and line, and text `index` of the
// catalogue (or the format when index is -1) formatted with the further arguments. Never changes errno or
// the caller's status; a log that cannot be written is left alone.
void tbs_log_int_error(const char* domain, const void* catalogue, int index, const char* file, int line, ...);

#ifdef __cplusplus
}
#endif

#endif
