/*
 * Runs one sub-command of the command-line tool in the server process and streams what it prints
 * to the client. send_response_body builds an argument vector, redirects the message layer to the
 * output procedures, and lets the command reach cmdsyn_execv once the checks that apply to it have
 * passed. Printed text comes back through output_to into output, which cleans it, and send_lines,
 * which cuts it into parts. view_root_ links the two directions: it must be set before the
 * operands are joined and before output can be shortened.
 */
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_wqtool_rpc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/imsg_redirect.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/clp.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/sum_stg_area.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmdsyn.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_tool_name[] = "wtrc-wqtool";
const char k_marker_file[] = ".wqrpc_aoptf";

// The sub-commands a client may run.
const char* const k_allowed[] = {
    "catcr",      "catcs",     "chact[ivity]", "chbl",          "chfolder",     "chproj[ect]",  "chstream",
    "chtype",     "cptype",    "des[cribe]",   "diff",          "diffbl",       "diffcr",       "dospace",
    "dump",       "find",      "lock",         "lsact[ivity]",  "lsbl",         "lsc[heckout]", "lscl[ients]",
    "lsco",       "lscomp",    "lsdo",         "lsfolder",      "lsh[istory]",  "lslock",       "lsproj[ect]",
    "lsstream",   "ls[type]",  "lsview",       "lsvob",         "lsvt[ree]",    "mkact[ivity]", "mkattr",
    "mkattype",   "mkbl",      "mkbranch",     "mkbrtype",      "mkeltype",     "mkfolder",     "mkhlink",
    "mkhltype",   "mklabel",   "mklbtype",     "mkproj[ect]",   "mkstream",     "mktrigger",    "mktrtype",
    "mkvob",      "protect",   "rename",       "res[erve]",     "rmact[ivity]", "rmattr",       "rmbl",
    "rmbranch",   "rmdo",      "rmfolder",     "rmhlink",       "rmlabel",      "rmmerge",      "rmproj[ect]",
    "rmstream",   "rmtrigger", "rmtype",       "setact[ivity]", "setcs",        "space",        "unlock",
    "unres[erve]"};
// Adding or removing a pattern means changing this count as well, or the build stops here.
static_assert(sizeof k_allowed / sizeof k_allowed[0] == 71, "the allow-list has 71 patterns");

// Options no client may pass.
const char* const k_refused_options[] = {"-g[raphical]", "-reg[ion]"};

// wqw_rpcs text of a refused sub-command; wqw_lib text of a refused path; the libraries' texts of a refused
// option and of the folders.
constexpr int k_msg_unrecognized = 185;
constexpr int k_msg_invalid_argument = 46;
enum { k_tbs_option_refused = 82, k_tbs_no_cwd = 83, k_tbs_no_chdir = 92 };

// send_lines keeps a pointer to one of these in kind_ between calls, so they must outlive the
// request.
const char k_ok[] = "OK";
const char k_warning[] = "WARNING";
const char k_error[] = "ERROR";

// Finds the request from the pointer the message layer hands back; text for which no operation is
// found is dropped.
void output_to(void* user, const char* kind, char* text, bool to_status) {
  if (void* operation = ImsgRedirect::operation_of(user)) {
    static_cast<WQW_WqtoolRpc*>(operation)->output(kind, text, to_status);
  }
}

}  // namespace

// The output procedures of the capture (slots 0-3, 4-5 and 6-7 of the message layer).
extern "C" {
static void wqtool_output_ok(void* user, char* text) { output_to(user, k_ok, text, false); }
static void wqtool_output_warning(void* user, char* text) { output_to(user, k_warning, text, true); }
static void wqtool_output_error(void* user, char* text) { output_to(user, k_error, text, true); }
}

namespace {

// The process's working folder, put back however the request ends: by an open handle on it, so that even a
// folder whose name cannot be read (or has changed) is returned to.
class WorkingFolder {
 public:
  WorkingFolder() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingFolder() { restore(); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  // 0, or the errno of the failure (also when the folder could not be held).
  int restore() {
    // A second call finds fd_ at -1 and changes nothing, so the destructor has no work left after
    // an explicit restore.
    if (fd_ < 0) return EBADF;
    const int code = ::fchdir(fd_) == 0 ? 0 : errno;
    ::close(fd_);
    fd_ = -1;
    return code;
  }

 private:
  int fd_;
};

}  // namespace

bool WQW_WqtoolRpc::marker_allows_bypass() {
  static int answer = -1;
  if (answer >= 0) return answer == 1;
  // Set to no before the tests, so each early return leaves a lasting no: a marker file created or
  // corrected later counts only in a new process.
  answer = 0;
  char path[1024];
  if (ks_hostdata_dir("wqweb", k_marker_file, path, sizeof path) != 0) return false;
  struct stat st;
  // lstat looks at a link itself, so a link to a proper marker file fails the plain-file test.
  if (::lstat(path, &st) != 0) return false;
  // Only a plain file of the server's own user, which no one else may change, relaxes the checks.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    tbs_log_int_error(WQW_Trace::WQRC,
                      "wqtool marker file \"%s\" ignored: not the server user's own file, or "
                      "writable by others",
                      IMSG_NO_CATALOGUE, __FILE__, __LINE__, path);
    return false;
  }
  answer = 1;
  return true;
}

bool WQW_WqtoolRpc::command_allowed(int argc, const char* const* argv) {
  const char* command = argv[1];
  bool allowed = false;
  for (const char* pattern : k_allowed) {
    if (clp_match(pattern, command) == 1) {
      allowed = true;
      break;
    }
  }
  if (!allowed) {
    imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), k_msg_unrecognized, command);
    return false;
  }
  clp_hdl_t parser = nullptr;
  // Parses only what follows the sub-command: with an argc of 4, the two texts argv[2] and
  // argv[3]. If no parser can be made, the command is refused.
  if (clp_create_hdl_using_argv(argc - 2, argv + 2, nullptr, &parser) != 0 || parser == nullptr) return false;
  const char* arg = nullptr;
  // Goes on after a refused option, so each one found gets its own message.
  while (clp_get_next_arg(parser, &arg) == 1) {
    for (const char* option : k_refused_options) {
      if (arg != nullptr && clp_match(option, arg) == 1) {
        imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_option_refused, option);
        allowed = false;
      }
    }
  }
  clp_destroy_hdl(parser);
  return allowed;
}

bool WQW_WqtoolRpc::operands_confined(int argc, const char* const* argv) const {
  for (int i = 2; i < argc; ++i) {
    const char* operand = argv[i];
    // Only the option word itself is skipped. A value given as the next word is checked like an
    // operand.
    if (operand[0] == '-') continue;
    int kind = 0;
    if (vob_utl_parse_objsel(operand, 0, &kind, 0, nullptr, 0, nullptr) == 0 && kind != VOB_OBJSEL_PNAME)
      continue;
    // "/src", "\src" and "C:src" count as absolute and are joined without a root; "ab:c" does not,
    // as its second character is no colon. The cast keeps isalpha in its defined range for bytes
    // above 127.
    const bool absolute = operand[0] == '/' || operand[0] == '\\' ||
                          (std::isalpha(static_cast<unsigned char>(operand[0])) && operand[1] == ':');
    char joined[1024];
    WCM_Status join;
    if (!WQW_WQase::get_view_pname(absolute ? nullptr : view_root_.c_str(), operand, joined, join)) {
      imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_invalid_argument, operand);
      return false;
    }
  }
  return true;
}

void WQW_WqtoolRpc::send_response_body() {
  status()->set_status(0);
  // The vector and its texts live in a storage area of the request.
  SUM_StgArea area;
  if (area.is_null()) {
    status()->set_status(TBS_ST_OUT_OF_MEMORY);
    return;
  }
  std::vector<const char*> argv{k_tool_name};
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* view_tag = args.optional_text("viewtag");
  argv.push_back(args.text("cmd"));
  while (args.ok() && args.more()) argv.push_back(args.text("arg"));
  if (!args.ok()) return;
  for (const char*& text : argv) {
    text = stg_area_strdup(area.area(), text);
    if (text == nullptr) {
      status()->set_status(TBS_ST_OUT_OF_MEMORY);
      return;
    }
  }
  // Added after the copying loop, which must not meet a null. argc leaves it out: "ls" with one
  // argument gives four elements and an argc of 3.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  int result = 0;
  {
    // From here on everything printed through the message layer becomes output lines.
    ImsgRedirect capture(this);
    for (int slot = 0; slot < 4; ++slot) capture.set_proc(slot, wqtool_output_ok);
    capture.set_proc(4, wqtool_output_warning);
    capture.set_proc(5, wqtool_output_warning);
    capture.set_proc(6, wqtool_output_error);
    capture.set_proc(7, wqtool_output_error);

    char* command = const_cast<char*>(argv[1]);
    // Without the bypass the "@" stays on the name, and command_allowed judges it as it came.
    if (command[0] == '@' && marker_allows_bypass()) {
      tbs_log_int_error(WQW_Trace::WQRC, "wqtool checks bypassed by the marker file for \"%s\"",
                        IMSG_NO_CATALOGUE, __FILE__, __LINE__, command + 1);
      argv[1] = command + 1;
    } else if (!command_allowed(argc, argv.data())) {
      result = WCM_STATUS_ERROR;
    }
    // Opened before the chdir below, so the early returns get back to the old folder through the
    // destructor.
    WorkingFolder folder;
    if (result == 0 && view_tag != nullptr) {
      char cwd[1024];
      if (fileutl_getcwd(cwd, sizeof cwd) != 0) {
        imsg_print(IMSG_KIND_WARNING, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_no_cwd, std::strerror(errno));
      }
      SUM_View view;
      SUM_String root;
      if (!status()->set_status(SUM_View::construct_from_tag(view_tag, view)) ||
          !status()->set_status(view.view_root(root))) {
        return;
      }
      // Needed from here on by output, which cuts this root from what is printed, and by
      // operands_confined, which joins relative operands under it.
      view_root_ = root.string();
      if (::chdir(root.string()) != 0) {
        imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_no_chdir, root.string(),
                   std::strerror(errno));
        status()->set_status(WCM_STATUS_ERROR);
        return;
      }
    }
    if (result == 0 && !operands_confined(argc, argv.data())) result = WCM_STATUS_ERROR;
    if (result == 0) {
      result = cmdsyn_execv(argc, argv.data(), area.area());
      if (view_tag != nullptr) {
        // Restored while the capture still stands, so that a failure reaches the client as a
        // warning line; the destructor could not report it.
        if (const int code = folder.restore()) {
          imsg_print(IMSG_KIND_WARNING, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_no_chdir, ".",
                     std::strerror(code));
        }
      }
    }
    status()->set_status(result);
  }
  // A last line printed without a newline still waits in pending_. The newline added here
  // completes it, and the null kind keeps the kind it was printed under.
  if (!pending_.empty()) send_lines(nullptr, "\n");
}

void WQW_WqtoolRpc::output(const char* kind, char* text, bool to_status) {
  if (text == nullptr) return;
  imsg_strip_style_chars(text, text);
  if (!view_root_.empty()) {
    // The size passed is the text's own, which suffices because an empty replacement can only
    // shorten it. With the root "/view/a", "/view/a/src/x.c" becomes "/src/x.c".
    strutl_find_replace_substr(text, std::strlen(text) + 1, view_root_.c_str(), "", STRUTL_FR_ALL);
  }
  if (to_status) status()->add_text(text);
  send_lines(kind, text);
}

void WQW_WqtoolRpc::send_lines(const char* kind, const char* text) {
  // A line made up of several outputs takes the kind of the last: "ab" as OK and then "c\n" as
  // ERROR go out as one ERROR line "abc".
  if (kind != nullptr) kind_ = kind;
  pending_ += text != nullptr ? text : "";
  size_t end;
  while ((end = pending_.find('\n')) != std::string::npos) {
    WQW_MultipartData part("line", nullptr, kind_, pending_.data(), static_cast<int64_t>(end));
    write_part(part, false);
    // Comes after write_part, because the part was given a pointer into pending_.
    pending_.erase(0, end + 1);
  }
}
