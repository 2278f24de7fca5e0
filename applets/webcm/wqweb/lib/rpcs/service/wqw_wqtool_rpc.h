// "WQW_WqtoolRpc": runs one sub-command of the command-line tool inside the server process (the in-process
// interpreter cmdsyn_execv: no shell, no other program, no script), optionally in the root of a view, and
// sends every line it prints as a part "line" (no content type of its own, Content-Description "OK",
// "WARNING" or "ERROR", the text without its newline as body). Warnings and errors also join the status
// text; the status is the interpreter's result, or 1001 when the command is refused or the view cannot be
// entered.
//
// Arguments: viewtag (optional), cmd, then one line "arg" per argument; all reach the interpreter as given.
// The sub-command must match the allow-list (a pattern "des[cribe]" takes "des" and any leading part of
// "cribe" after it); an argument matching "-g[raphical]" or "-reg[ion]" refuses the command. A cmd starting
// with '@' skips both checks only while the marker file ".wqrpc_aoptf" of the host data area "wqweb" exists
// as a plain file of the server's own user that no one else may write; every such run is logged.
//
// Every operand the interpreter reads as a path (neither an option nor an object selector) goes through the
// one checked join of client paths (WQW_WQase::get_view_pname) before anything runs: a relative one under
// the view root when the request names a view, any other as it is. A path the join refuses ("..", the copy
// area's metadata folder, a link leading out of the view) refuses the command (1001, wqw_lib 46 printed as
// an error), whatever the marker file allows.
//
// The view root that paths in the output are shortened by, the kind of the last output and the pending
// text belong to this request alone; the working directory is the same after the request as before it.
#ifndef WQWEB_RPCS_WQW_WQTOOL_RPC_H
#define WQWEB_RPCS_WQW_WQTOOL_RPC_H

#include <string>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_WqtoolRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WqtoolRpc"; }
  void send_response_body() override;

  // Output of `kind` ("OK", "WARNING", "ERROR"; NULL keeps the current kind): appended to the pending text,
  // each whole line of which goes out as a part "line" described by the current kind.
  void send_lines(const char* kind, const char* text);
  // The output procedures' work: the text cleaned in place (style characters and this request's view root
  // removed), warnings and errors added to the status text, then sent.
  void output(const char* kind, char* text, bool to_status);

 private:
  // Whether the marker file lets '@' commands skip the checks (looked up once per process).
  static bool marker_allows_bypass();
  // The allow-list and refused-option checks: false (with the messages printed) when refused.
  bool command_allowed(int argc, const char* const* argv);
  // The join of every path operand (see above): false (with the message printed) when one is refused.
  bool operands_confined(int argc, const char* const* argv) const;

  std::string pending_;
  std::string view_root_;
  const char* kind_ = nullptr;
};

#endif  // WQWEB_RPCS_WQW_WQTOOL_RPC_H
