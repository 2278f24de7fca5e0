// The result record of every step of a web request: a status code and a message text that grows as steps add
// to it. Each step stores its result with set_status and the request goes on only while is_ok(); format and
// add_text never change the code. The text reaches the client in the response's "Status" part.
#ifndef WQWEB_WCM_STATUS_H
#define WQWEB_WCM_STATUS_H

#include <cstddef>

// Codes of the library's own; every other code comes unchanged from the version-control libraries.
enum wcm_status_code {
  WCM_STATUS_OK = 0,
  WCM_STATUS_ERROR = 1001,               // general error
  WCM_STATUS_NOT_FOUND = 1002,           // object not found
  WCM_STATUS_WARNING = 1033,             // the step succeeded with a warning
  WCM_STATUS_NOT_FOUND_NO_ERRNO = 1052,  // not found; also a failed file call that left no error number
  WCM_STATUS_NO_SUCH_GROUP = 1063,
  WCM_STATUS_TEXT_TOO_LONG = 1072,  // with wqw_lib message 50
  WCM_STATUS_PATH_TOO_LONG = 1084,
  WCM_STATUS_LOGIN_FAILED = 100001,
  WCM_STATUS_SESSION_INVALID = 100002,  // the response asks for a fresh session
  WCM_STATUS_VIEW_CONFIG_CHANGED = 100003,
  WCM_STATUS_PROTOCOL_MISMATCH = 100007,
  WCM_STATUS_NO_SUCH_OPERATION = 100008,  // also: protocol versions do not overlap
};

class WCM_Status {
 public:
  WCM_Status();
  WCM_Status(const WCM_Status& other);
  WCM_Status& operator=(const WCM_Status& other);
  ~WCM_Status();

  // Sets the code, keeps the text; returns is_ok() for the new code.
  bool set_status(int code);
  void set_ok();
  void set_error();
  int status() const;
  bool is_ok() const;         // 0 and 1033
  bool is_warning() const;    // 1033
  bool is_not_found() const;  // 1002 and 1052

  // Code 0 and no text.
  void clear();
  // Ends a failure the caller tolerates (a look-up that finds nothing, a folder without cleartext): code 0,
  // and the text as it was when the status turned from OK to failing, so that the failure's messages go with
  // it. On a status that is OK only the code is set. A caller that keeps a failure's messages to report it
  // later (set_ok, then a failing code at the end) does not use this.
  void clear_failure();
  // Appends s (NULL is ignored). When memory runs out the text becomes the fixed memory-failure text.
  void add_text(const char* s);
  // The text, or "" when there is none.
  const char* text() const;
  // "" for 0 and 1033, else the version-control libraries' text for the code.
  const char* strerror() const;
  // Formats text `index` (0-based) of a catalogue record with the further arguments and appends it. A text
  // that cannot be loaded or is too long for the formatting buffer is replaced by an internal-error text; the
  // call never fails. Not re-entrant: one process-wide buffer serves every call.
  void format(const void* catalogue, int index, ...);

 private:
  void release_text();

  int code_;
  char* text_;  // owned, or the fixed memory-failure text, or none
  // The length of the text when the code last turned from OK to failing.
  size_t failure_mark_;
};

extern "C" {
// Prints the library's identification line (name, version, build stamp) through the message routines.
void libwqweb_print_verid();
}

#endif  // WQWEB_WCM_STATUS_H
