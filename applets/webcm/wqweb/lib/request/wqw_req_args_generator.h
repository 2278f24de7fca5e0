// Writer of `rpcargs` lines, the format WQW_ReqArgsParser reads: a name, "=", the value and a newline.
#ifndef WQWEB_WQW_REQ_ARGS_GENERATOR_H
#define WQWEB_WQW_REQ_ARGS_GENERATOR_H

#include <ostream>

#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"

class WQW_ReqArgsGenerator {
 public:
  // Over `out` (not owned).
  explicit WQW_ReqArgsGenerator(std::ostream& out);
  virtual ~WQW_ReqArgsGenerator();

  // The name alone and a newline.
  void add_name(const char* name);
  void add_arg(const char* name, const char* value);
  // The path with "/" separators ("buffer-too-small" when it does not fit 1024 bytes).
  void add_pname_arg(const char* name, const char* path);
  void add_bool_arg(const char* name, bool value);
  void add_int_arg(const char* name, int value);
  void add_long_arg(const char* name, long value);
  void add_fh_arg(const char* name, const view_fhandle_s* handle);

 private:
  std::ostream* out_;
};

#endif  // WQWEB_WQW_REQ_ARGS_GENERATOR_H
