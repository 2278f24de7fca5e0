/*
 * Translates system error numbers by a linear search of one table, in which several numbers may
 * share a code.
 */
#include "platform/vcstore/base/tbs_status_codes.h"

#include <cerrno>

namespace {

struct ErrnoCode {
  int err;
  int code;
};

const ErrnoCode kErrnoCodes[] = {
    {ENOENT, TBS_ST_NOT_FOUND},
    {ENOTDIR, TBS_ST_NOT_FOUND},
    {EACCES, TBS_ST_PERMISSION_DENIED},
    {EPERM, TBS_ST_PERMISSION_DENIED},
    {EROFS, TBS_ST_PERMISSION_DENIED},
    {ENOMEM, TBS_ST_OUT_OF_MEMORY},
    {ENAMETOOLONG, TBS_ST_PATH_TOO_LONG},
    {EFBIG, TBS_ST_FILE_TOO_LARGE},
    {EOVERFLOW, TBS_ST_FILE_TOO_LARGE},
    {EINVAL, TBS_ST_INVALID},
    {EIO, TBS_ST_IO_ERROR},
    {ENOSPC, TBS_ST_IO_ERROR},
    {EDQUOT, TBS_ST_IO_ERROR},
    {EWOULDBLOCK, TBS_ST_OBJECT_LOCKED},
};

}  // namespace

extern "C" {

int tbs_errno2status(int err) {
  // Zero has no entry in the table, so without this line success would come out as 1001.
  if (err == 0) return TBS_ST_OK;
  for (const ErrnoCode& e : kErrnoCodes)
    if (e.err == err) return e.code;
  return TBS_ST_ERROR;
}

}  // extern "C"
