/*
 * Splits the argument text into lines and hands out one name and value at a time from two buffers
 * that each new line overwrites. next_arg does the reading; get_optional_arg and get_arg build on
 * it and compare the name. need_new_line_ joins them: while it is false, the buffers hold a
 * pushed-back line that the next read gives out again. more_args may already have taken one
 * character from the stream, which next_arg must use first.
 */
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"

#include <climits>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"

namespace {

// wqw_lib texts of malformed arguments.
enum {
  k_msg_premature_end = 176,
  k_msg_line_too_long = 177,
  k_msg_expected_arg = 178,
  // Printed after one of the first two, to name the argument that was being looked for.
  k_msg_problem_parsing = 179,
};

constexpr int k_eof = std::char_traits<char>::eof();

// The request parser refuses longer lines while it reads them.
static_assert(static_cast<size_t>(WQW_ReqArgsParser::k_max_line) == k_cgi_max_line, "one line bound");

}  // namespace

WQW_ReqArgsParser::WQW_ReqArgsParser(const char* text)
    : text_(text),
      stream_(new std::istringstream(text != nullptr ? text : "")),
      need_new_line_(true),
      peeked_(false),
      peeked_char_(k_eof),
      newlines_left_(0) {
  for (const char* at = text != nullptr ? std::strchr(text, '\n') : nullptr; at != nullptr;
       at = std::strchr(at + 1, '\n')) {
    if (newlines_left_ < INT_MAX) ++newlines_left_;
  }
  name_[0] = '\0';
  value_[0] = '\0';
}

WQW_ReqArgsParser::~WQW_ReqArgsParser() { delete stream_; }

bool WQW_ReqArgsParser::more_args() {
  // A pushed-back line counts as another argument. Otherwise one character is taken and
  // remembered, so that repeated calls do not eat into the line.
  if (!need_new_line_) return true;
  if (!peeked_) {
    peeked_char_ = stream_->get();
    peeked_ = true;
  }
  return peeked_char_ != k_eof;
}

void WQW_ReqArgsParser::next_arg(char*& name, char** value, WCM_Status& status) {
  status.set_ok();
  if (need_new_line_) {
    std::string line;
    bool ended = false;  // the newline was read
    if (peeked_) {
      peeked_ = false;
      if (peeked_char_ == '\n') {
        ended = true;  // an empty line: an empty name and value
        --newlines_left_;
      } else if (peeked_char_ != k_eof) {
        line += static_cast<char>(peeked_char_);
      }
    }
    if (!ended) {
      int c = k_eof;
      while (line.size() < static_cast<size_t>(k_max_line)) {
        c = stream_->get();
        if (c == k_eof || c == '\n') break;
        line += static_cast<char>(c);
      }
      // A line of exactly k_max_line characters leaves the loop before its newline is read. One
      // more character decides: a newline means that the line just fits, anything else that it is
      // too long or cut off.
      if (line.size() == static_cast<size_t>(k_max_line) && c != '\n') c = stream_->get();
      // A last line without its newline is refused too, even if it holds a complete name and
      // value.
      if (c == k_eof) {
        status.set_status(WCM_STATUS_ERROR);
        imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), k_msg_premature_end);
        return;
      }
      if (c != '\n') {
        status.set_status(WCM_STATUS_ERROR);
        imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), k_msg_line_too_long, line.c_str());
        return;
      }
      --newlines_left_;
    }
    // "a=b=c" gives the name "a" and the value "b=c". Without "=", find returns npos and substr
    // takes the whole line as the name.
    const size_t eq = line.find('=');
    const std::string n = line.substr(0, eq);
    strutl_ncpy_buf(name_, n.c_str(), n.size(), sizeof name_);
    strutl_cpy_buf(value_, eq == std::string::npos ? "" : line.c_str() + eq + 1, sizeof value_);
  }
  name = name_;
  if (value != nullptr) *value = value_;
  need_new_line_ = true;
}

// Of two lines, "a=1" and "b=2", reading the first leaves a count of 1; pushing it back adds one
// again and gives 2. A character taken by more_args changes nothing until next_arg uses it.
int WQW_ReqArgsParser::lines_left() const { return newlines_left_ + (need_new_line_ ? 0 : 1); }

void WQW_ReqArgsParser::get_optional_arg(const char* expected, char** value, bool& found,
                                         WCM_Status& status) {
  char* name = nullptr;
  char* line_value = nullptr;
  next_arg(name, &line_value, status);
  // On this path neither found nor *value is set, so the caller must look at the status first.
  if (!status.is_ok()) {
    imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), k_msg_problem_parsing, expected);
    return;
  }
  if (std::strcmp(name, expected) == 0) {
    found = true;
    if (value != nullptr) *value = line_value;
  } else {
    found = false;
    need_new_line_ = false;
  }
}

void WQW_ReqArgsParser::get_arg(const char* expected, char** value, WCM_Status& status) {
  bool found = false;
  get_optional_arg(expected, value, found, status);
  if (!status.is_ok()) return;
  // Takes back the push-back that get_optional_arg makes on a mismatch, so the wrong line is used
  // up. Its name is still in name_ for the message.
  need_new_line_ = true;
  if (!found) {
    status.set_status(WCM_STATUS_ERROR);
    imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), k_msg_expected_arg, expected, name_);
  }
}
