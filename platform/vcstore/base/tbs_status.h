// tbs: result codes, their texts, the libraries' own message catalogue and the internal-error log.
#ifndef VCSTORE_TBS_STATUS_H
#define VCSTORE_TBS_STATUS_H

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

// The text of a code; a code outside the table gives "Unknown error <code>" (valid until the calling thread
// asks for the next unknown code).
const char* tbs_strerror(int code);
// The code for a system error number: 0 for 0, 1001 for a number with no closer code.
int tbs_errno2status(int err);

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
