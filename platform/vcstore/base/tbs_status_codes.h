// tbs: the result codes of the libraries' calls and the code for a system error number. The lowest of the
// stand-in's files use them; the texts, the catalogue and the internal-error log are in tbs_status.h.
#ifndef VCSTORE_TBS_STATUS_CODES_H
#define VCSTORE_TBS_STATUS_CODES_H

#ifdef __cplusplus
extern "C" {
#endif

// The result codes of the libraries' calls (every value kept as the callers compare it).
enum {
  TBS_ST_OK = 0,
  TBS_ST_IO_ERROR = 5,
  TBS_ST_ERROR = 1001,
  TBS_ST_NOT_FOUND = 1002,
  TBS_ST_NOT_VOB_OBJECT = 1003,
  TBS_ST_PERMISSION_DENIED = 1006,
  TBS_ST_AREA_MISMATCH = 1007,
  TBS_ST_OBJECT_LOCKED = 1021,
  TBS_ST_WARNING = 1033,
  TBS_ST_CHECKOUTS_IN_THE_WAY = 1038,
  TBS_ST_NOT_MASTERED = 1042,
  TBS_ST_LIST_NOT_FOUND = 1052,
  TBS_ST_OUT_OF_MEMORY = 1062,
  TBS_ST_NO_SUCH_GROUP = 1063,
  TBS_ST_NO_CLEARTEXT = 1071,
  TBS_ST_INVALID = 1072,
  TBS_ST_FILE_TOO_LARGE = 1077,
  TBS_ST_PATH_TOO_LONG = 1084
};

// The code for a system error number: 0 for 0, 1001 for a number with no closer code.
int tbs_errno2status(int err);

#ifdef __cplusplus
}
#endif

#endif  // VCSTORE_TBS_STATUS_CODES_H
