/*
 * Keeps a session's cancel request as an empty file whose name is worked out when the session id
 * is set. Signalling, testing and cleaning up each start with the null check and then look at the
 * file system afresh, so no object remembers whether a cancel was seen. That is what lets separate
 * objects, copies or processes share one marker through its name alone.
 */
#include "applets/webcm/wqweb/lib/wqw_cancel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"

namespace {

const char k_class[] = "WQW_Cancel";

// The marker as a regular file at the name itself; a link there is not a marker.
bool marker_exists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

WQW_Cancel::WQW_Cancel() : sessionid_(-1) { filename_[0] = '\0'; }

WQW_Cancel::WQW_Cancel(long session_id) : sessionid_(session_id) { build_name(); }

WQW_Cancel::~WQW_Cancel() {}

void WQW_Cancel::set_sessionid(long session_id) {
  sessionid_ = session_id;
  build_name();
}

void WQW_Cancel::build_name() {
  // Cleared first, so that a failure to get the temporary folder leaves a null marker and not the
  // previous session's name.
  filename_[0] = '\0';
  char tmpdir[256];
  if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) {
    return;
  }
  const int n = std::snprintf(filename_, sizeof filename_, "%s%s%s_%d", tmpdir, "/", "wqrc_cancel",
                              static_cast<int>(sessionid_));
  if (n < 0 || static_cast<size_t>(n) >= sizeof filename_) {
    filename_[0] = '\0';  // a cut name could name another session's marker
  }
}

// Both tests are needed: build_name makes a name for a negative id too.
bool WQW_Cancel::is_null() const { return filename_[0] == '\0' || sessionid_ < 0; }

void WQW_Cancel::signal_cancel() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "signal_cancel");
  if (is_null() || marker_exists(filename_)) {
    return;
  }
  // O_EXCL settles the race after the check above: if another process makes the marker first, open
  // fails and that marker serves.
  const int fd = open(filename_, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Created file %s", filename_);
    }
  }
}

bool WQW_Cancel::is_cancelled() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_cancelled");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  if (is_null()) {
    if (tracing) {
      trace.writeTrace("Cancel file does not exist.");
    }
    return false;
  }
  if (tracing) {
    trace.writeTrace("File to check is %s", filename_);
  }
  const bool found = marker_exists(filename_);
  if (tracing) {
    trace.writeTrace(found ? "%s found" : "%s not found", filename_);
  }
  return found;
}

void WQW_Cancel::cleanup_cancel() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "cleanup_cancel");
  // A link or folder at the name fails this test and is left in place.
  if (is_null() || !marker_exists(filename_)) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("Removing %s", filename_);
  }
  // Removes the name itself, never what a link there points at.
  fileutl_rm(filename_, FILEUTL_RM_QUIET);
}
