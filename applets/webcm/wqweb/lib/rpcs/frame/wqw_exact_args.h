// The argument reader of the operations whose lines must come in a fixed order under their exact names (the
// element and activity property setters): each read takes the next line, whatever its name. A line with
// another name is refused with 1001 and "wqw_rpcs" 34 naming the expected and the received argument; a
// missing line is the reader's premature end (1001, "wqw_lib" 176) with "wqw_lib" 179 naming the argument.
// After the first failure every read does nothing and gives NULL or 0.
#ifndef WQWEB_RPCS_WQW_EXACT_ARGS_H
#define WQWEB_RPCS_WQW_EXACT_ARGS_H

#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"

class WCM_MemPool;
class WCM_Status;

class WQW_ExactArgs {
 public:
  WQW_ExactArgs(const char* rpcargs, WCM_MemPool& pool, WCM_Status& status);
  WQW_ExactArgs(const WQW_ExactArgs&) = delete;
  WQW_ExactArgs& operator=(const WQW_ExactArgs&) = delete;

  bool ok() const;
  // The value as a pool copy.
  char* text(const char* name);
  // The same with every "%0A" made a newline.
  char* text_lines(const char* name);
  // Decimal, as WQW_RpcArgs reads it.
  int integer(const char* name);
  long long_integer(const char* name);

 private:
  WQW_ReqArgsParser parser_;
  WCM_MemPool& pool_;
  WCM_Status& status_;
};

#endif  // WQWEB_RPCS_WQW_EXACT_ARGS_H
