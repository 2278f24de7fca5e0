// An append-only log of logins and copy-area loads, opened when the configuration names a file. The
// configuration of this system never names one, so the log stays closed and its operations write nothing.
#ifndef WQWEB_WQW_ACCESS_LOG_H
#define WQWEB_WQW_ACCESS_LOG_H

#include <cstdio>

#include "platform/tbs/tbs_types.h"

class WQW_AccessLog {
 public:
  // The process-wide log, made on the first call; NULL only when it cannot be allocated.
  static WQW_AccessLog* instance();

  // "<date> user=<login> login\n", when the log is open.
  void log_login();
  // A load of a view's copy area, when the log is open.
  void log_load(const tbs_uuid_t& view_uuid, const tbs_uuid_t& vob_uuid, const tbs_oid_t& version_oid);
  void close();

 private:
  WQW_AccessLog();
  ~WQW_AccessLog() = default;
  WQW_AccessLog(const WQW_AccessLog&) = delete;
  WQW_AccessLog& operator=(const WQW_AccessLog&) = delete;

  void write_line(const char* line);

  FILE* file_;
};

#endif  // WQWEB_WQW_ACCESS_LOG_H
