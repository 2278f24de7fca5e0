/*
 * Reads required arguments through WQW_ReqArgsParser and copies their values into the request's
 * pool, because the parser overwrites its value buffer with the next line. wqw_pool_arg does
 * nothing once the status holds a failure, so a caller can make several such reads in a row and
 * test the status after the last.
 */
#include "applets/webcm/wqweb/lib/request/wqw_pool_args.h"

#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "platform/vcstore/view/sum_string_list.h"

char* wqw_pool_arg(WQW_ReqArgsParser& args, const char* name, WCM_MemPool& pool, WCM_Status& status) {
  // Every read sets the status afresh: reading on after a failure would hide it behind a later good line.
  if (!status.is_ok()) {
    return nullptr;
  }
  char* value = nullptr;
  args.get_arg(name, &value, status);
  if (!status.is_ok()) {
    return nullptr;
  }
  char* copy = pool.strdup(value != nullptr ? value : "");
  if (copy == nullptr) {
    status.set_status(1062);
  }
  return copy;
}

char* wqw_pool_comment(WQW_ReqArgsParser& args, const char* name, WCM_MemPool& pool, WCM_Status& status) {
  char* value = wqw_pool_arg(args, name, pool, status);
  if (value == nullptr) {
    return nullptr;
  }
  std::string comment = value;
  // Searching on from behind the new line feed is enough, as the replacement cannot form another
  // "%0A". "a%0Ab" becomes "a", a line feed and "b".
  for (size_t at = comment.find("%0A"); at != std::string::npos; at = comment.find("%0A", at + 1)) {
    comment.replace(at, 3, "\n");
  }
  return pool.strdup(comment.c_str());
}

bool wqw_read_view_root(WQW_ReqArgsParser& args, SUM_String& root, WCM_Status& status) {
  char* uuid = nullptr;
  args.get_arg("ViewUuid", &uuid, status);
  if (!status.is_ok()) {
    return false;
  }
  // The uuid still points into the parser; it is used before another line is read, so it needs no
  // copy.
  WQW_WQase::uuid_to_viewroot(uuid, root, status);
  return status.is_ok();
}
