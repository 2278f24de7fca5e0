// Reader of a web operation's `rpcargs` text: lines of a name, "=" and a value, each ended by a newline (the
// name ends at the first "=", so values may hold "="; a line without "=" is a name with an empty value).
// Required arguments are read in a fixed order with get_arg; optional ones with get_optional_arg, which
// pushes a line that is not the expected one back for the next read; a repeated argument is read while
// more_args() holds.
//
// Malformed arguments are printed through the message layer (error messages of the "wqw_lib" catalogue),
// not added to the status text: they reach the client through the facade's message capture. The name and
// value handed out point into the parser and stay valid until the next line is read.
#ifndef WQWEB_WQW_REQ_ARGS_PARSER_H
#define WQWEB_WQW_REQ_ARGS_PARSER_H

#include <sstream>

class WCM_Status;

class WQW_ReqArgsParser {
 public:
  // A line holds at most this many characters before its newline.
  enum { k_max_line = 16367, k_name_size = 255, k_value_size = 16368 };

  // Over `text` (not owned; NULL is an empty text).
  explicit WQW_ReqArgsParser(const char* text);
  virtual ~WQW_ReqArgsParser();

  // True while another line can be read.
  bool more_args();
  // Reads the next line, or gives back the pushed-back one.
  void next_arg(char*& name, char** value, WCM_Status& status);
  // Reads the next line: found when it is `expected` (its value in *value), else it is pushed back.
  void get_optional_arg(const char* expected, char** value, bool& found, WCM_Status& status);
  // Reads the next line, which must be `expected`; a wrong line is consumed and gives 1001.
  void get_arg(const char* expected, char** value, WCM_Status& status);
  // The whole lines (each ended by its newline) still to be read, a pushed-back line included: the most
  // items a count argument can announce.
  int lines_left() const;

 private:
  WQW_ReqArgsParser(const WQW_ReqArgsParser&);
  WQW_ReqArgsParser& operator=(const WQW_ReqArgsParser&);

  const char* text_;
  std::istringstream* stream_;
  bool need_new_line_;
  bool peeked_;
  int peeked_char_;
  int newlines_left_;  // newlines of the text not yet consumed
  char name_[k_name_size];
  char value_[k_value_size];
};

#endif  // WQWEB_WQW_REQ_ARGS_PARSER_H
