// The outcome of a compare or merge session or of one of its sources: a code, the messages that the message
// facility printed meanwhile, and a name (the operation, or the path that failed).
//
// Messages are captured process-wide: the first status made installs a callback as the message facility's
// unredirected output, which collects every message into one capture until a status takes it. The capture
// and the substitution name (put in place of the first "noname" of each message) are shared by every status
// and session and are not locked: the server runs one request at a time.
#ifndef MGRS_COMPARE_MERGE_DCL_STATUS_H
#define MGRS_COMPARE_MERGE_DCL_STATUS_H

#include <string>

enum DCL_StatusCode {
  DCL_OK = 0,
  DCL_NO_AREA = 1,         // no storage area for a directory source
  DCL_CANNOT_OPEN = 2,     // a file or listing could not be opened or created
  DCL_MISSING_INPUT = 3,   // an input path does not exist (the name is the path)
  DCL_NOT_REGULAR = 4,     // an input path is not a regular file (the name is the path)
  DCL_READ_FAILED = 6,     // reading failed
  DCL_WRITE_FAILED = 7,    // writing failed
  DCL_ENGINE_OPEN = 8,     // the comparison engine could not be opened
  DCL_COMPARE_FAILED = 9,  // the comparison failed
  DCL_REWIND_FAILED = 10,  // the walk could not be rewound
  DCL_NEXT_FAILED = 11,    // the next region or event could not be had
};

class DCL_Status {
 public:
  DCL_Status();
  ~DCL_Status();

  int is_ok() const { return code_ == DCL_OK ? 1 : 0; }
  int code() const { return code_; }
  const std::string& text() const { return text_; }
  const std::string& name() const { return name_; }
  void set_code(int code) { code_ = code; }
  void set_name(const std::string& name) { name_ = name; }
  // Sets the code and moves the capture into the text.
  void fail(int code);

  // The capture, when not empty, replaces the text and is emptied.
  void take_messages();

  static void set_substitution_name(const std::string& name);

 private:
  int code_ = DCL_OK;
  std::string text_;
  std::string name_;
};

// Installs the capture once per process; later calls do nothing.
void dcl_capture_on();
// The installed callback: appends one message (none counts as empty) to the capture, "\n\n" between two;
// a capture of 1 MiB or more takes no more.
void dcl_capture_message(const char* text);
// Drops what has been captured: a session starts with an empty capture, so that messages printed before it
// never end up in its status.
void dcl_capture_clear();
// What has been captured and not yet taken (for tests).
const std::string& dcl_capture_text();

#endif
