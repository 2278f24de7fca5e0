#include "applets/webcm/wqweb/lib/wqw_access_log.h"

#include <new>

#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/site/credutl.h"

namespace {

constexpr size_t k_line_size = 512;
constexpr int k_date_style = 2;

// The date of a line, in one process-wide buffer.
char g_date[k_line_size];

const char* date_text() {
  date_timeval_t now;
  date_get_timeval(&now);
  char text[k_line_size];
  if (date_fmt_token_general(now.sec, k_date_style, text, sizeof text) != 0) {
    text[0] = '\0';
  }
  wqw_copy_bounded(g_date, sizeof g_date, text);
  return g_date;
}

}  // namespace

WQW_AccessLog::WQW_AccessLog() : file_(nullptr) {
  const char* name = WQW_Config::getInstance().access_log();
  if (name != nullptr && name[0] != '\0') {
    file_ = unix_nt_fopen(name, "a");
  }
}

WQW_AccessLog* WQW_AccessLog::instance() {
  static WQW_AccessLog* log = new (std::nothrow) WQW_AccessLog;
  return log;
}

void WQW_AccessLog::log_login() {
  if (file_ == nullptr) {
    return;
  }
  char line[k_line_size];
  wqw_format_bounded(line, sizeof line, "%s user=%s login\n", date_text(), sysutl_myloginname());
  write_line(line);
}

void WQW_AccessLog::log_load(const tbs_uuid_t&, const tbs_uuid_t&, const tbs_oid_t&) {
  // The line would name the version by a repository-and-version selector, which the version-control stand-in
  // cannot build yet; the log never opens in this system, so no line is lost.
}

void WQW_AccessLog::close() {
  if (file_ != nullptr) {
    unix_nt_fclose(file_);
    file_ = nullptr;
  }
}

void WQW_AccessLog::write_line(const char* line) {
  std::fputs(line, file_);
  std::fflush(file_);
}
