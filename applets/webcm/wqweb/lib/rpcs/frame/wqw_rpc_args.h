// The argument rules of every web operation, in one place. An operation reads its `rpcargs` lines
// ("name=value", each ended by a newline) in its own fixed order through one WQW_RpcArgs; the order is part
// of its wire format:
//
//   status()->set_status(0);
//   if (!check_rpcargs(status(), true)) return;      // absent or empty rpcargs: 1001, Status part written
//   status()->set_status(0);
//   WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
//   SUM_View view;
//   args.view(view);                                  // "ViewUuid"
//   const char* comment = args.text_lines("Comment"); // "%0A" made a newline
//   const bool keep = args.flag("Keep");              // true for "1" alone
//   const char* activity = args.optional_text("Activity");  // NULL when that line is not next
//   const int n = args.count("NumItems", 2);          // items of at least two lines each
//   for (int i = 0; i < n && args.ok(); ++i) { ... items.push_back(...) ... }
//   if (!args.ok()) return;
//
// - A required argument's line must carry exactly that name (case counts); another name fails with 1001 and
//   the reader's message ("wqw_lib" 178), a missing or unended line with 1001 ("wqw_lib" 176 and 179). The
//   reader's messages are printed, so they reach the client through the facade's message capture.
// - An optional argument is taken only when its line is the next one; otherwise that line stays for the next
//   read, and the argument is absent. After the last line every optional argument is absent: the reader's
//   "premature end" is a failure for required arguments only.
// - The first failure ends the reading: every later read does nothing and gives its empty value (NULL for
//   texts, false, 0), so an operation may read all its arguments and test ok() once. The status keeps the
//   first failure's code and texts.
// - Texts are copies in the request's pool (the reader's own line buffer is overwritten by the next read); a
//   copy that cannot be made is an internal error (1072, wqw_rpc_pool.h).
// - Counts: a count that announces more items than the lines left can hold is refused (1001 and "wqw_rpcs" 0
//   naming the argument) before anything is sized by it, as is one below the operation's lowest meaningful
//   value; 0 and negative counts otherwise keep the meaning the operation gives them. Lists grow with the
//   items read (std::vector or a pool flex array), never sized from a count alone.
// - Paths: a client path is copied with every separator made "/" (WQW_WQase::convert_pname_to_global) and
//   joined to a view root only through WQW_WQase::get_view_pname (view_path): ".." or a link out of the copy
//   area gives 1072, a path that does not fit 1084, both with "wqw_lib" 46. A path leaves in the form the
//   operation's wire format gives it: "/" form as the server holds it, or backslashes through
//   pname_to_backslashes (wqw_req_args.h). A fixed buffer is used only where its overflow has a status of its
//   own (1072, 1084); every other text is held whole.
#ifndef WQWEB_RPCS_WQW_RPC_ARGS_H
#define WQWEB_RPCS_WQW_RPC_ARGS_H

#include <climits>

#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"

class SUM_String;
class SUM_View;
class WCM_MemPool;
class WCM_Status;

class WQW_RpcArgs {
 public:
  // Over `rpcargs` (NULL reads as an empty text); the pool and status are the request's.
  WQW_RpcArgs(const char* rpcargs, WCM_MemPool& pool, WCM_Status& status);
  WQW_RpcArgs(const WQW_RpcArgs&) = delete;
  WQW_RpcArgs& operator=(const WQW_RpcArgs&) = delete;

  // The status is good (0 or 1033).
  bool ok() const;
  // Another line waits: for lists read until the arguments end.
  bool more();

  // ---- Required arguments
  // The value as a pool copy.
  char* text(const char* name);
  // The value as a pool copy with every "%0A" made a newline (comments and other texts of several lines).
  char* text_lines(const char* name);
  // The value as a pool copy with every separator made "/".
  char* path(const char* name);
  // A line that carries only its name (a marker such as "BeginDirItem"); its value is not looked at.
  void marker(const char* name);
  // True exactly for the value "1".
  bool flag(const char* name);
  // Decimal (text_to_int / text_to_long): leading digits after blanks and one sign, 0 without digits.
  int integer(const char* name);
  long long_integer(const char* name);
  // An integer refused (1001, "wqw_rpcs" 0 naming the argument) outside [lowest, highest].
  int integer(const char* name, int lowest, int highest);
  // The number of items that follow, each of at least `lines_per_item` lines (below 1 counts as 1); see
  // above. A refused count gives 0.
  int count(const char* name, int lines_per_item, int lowest = INT_MIN);
  // "ViewUuid": the uuid text made a uuid, the uuid the view; each step's library code becomes the status.
  void view(SUM_View& view);
  // The same for an operation that changes the view: then 1006 unless the identity may change it
  // (SUM_View::check_change), before the operation writes anything.
  void view_to_change(SUM_View& view);
  // "ViewUuid" made the root of that view's copy area (WQW_WQase::uuid_to_viewroot).
  void view_root(SUM_String& root);
  // The path argument `name` joined to `root` (WQW_WQase::get_view_pname) into `out`; false on failure.
  bool view_path(const char* name, const char* root, char (&out)[1024]);

  // ---- Optional arguments: absent unless their line is the next one
  // The value as a pool copy, or NULL when absent.
  char* optional_text(const char* name);
  char* optional_text_lines(const char* name);
  char* optional_path(const char* name);
  bool optional_flag(const char* name, bool absent);
  int optional_integer(const char* name, int absent);

  // Refuses the argument `name`: status 1001 and "wqw_rpcs" 0 naming it. For values an operation finds out of
  // bounds after reading them.
  void invalid(const char* name);

  // The reader itself, for the rare shape the calls above do not cover.
  WQW_ReqArgsParser& parser() { return parser_; }

 private:
  // The value in the reader's buffer (valid until the next read), or NULL after a failure.
  char* required(const char* name);
  // The same for an optional argument; NULL also when absent.
  char* optional(const char* name);
  char* copy(const char* value);
  char* with_newlines(char* copy);
  char* with_slashes(char* copy);

  WQW_ReqArgsParser parser_;
  WCM_MemPool& pool_;
  WCM_Status& status_;
};

#endif  // WQWEB_RPCS_WQW_RPC_ARGS_H
