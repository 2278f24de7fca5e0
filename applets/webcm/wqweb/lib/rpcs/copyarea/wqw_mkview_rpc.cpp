/*
 * Creates a web view for the current user and replies with its uuid and tag. The user's storage
 * folder is checked before the arguments are parsed; parsing validates them and settles the tag,
 * either the client's own or one generated from the copy-area root. The facade then creates the
 * view, and the uuid is looked up by that same tag. Since the tag becomes a folder name, both
 * sources pass through the same character rules: a client tag is refused for breaking them, a
 * generated one is altered to fit.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_mkview_rpc.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/session/wqw_current_user.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/site/credutl.h"

namespace {

const char k_class[] = "WQW_MkviewRpc";
enum { k_msg_no_user = 6 };
// The identity the process runs as, and the library's name form for it.
enum { k_current_identity = 5, k_name_form = 5 };

const struct {
  const char* name;
  WQW_WQase::ViewTextMode mode;
} k_text_modes[] = {
    {"Default", WQW_WQase::VIEW_TEXT_MODE_NONE}, {"Transparent", WQW_WQase::VIEW_TEXT_MODE_1},
    {"InsertCR", WQW_WQase::VIEW_TEXT_MODE_2},   {"NL2CR", WQW_WQase::VIEW_TEXT_MODE_3},
    {"StripCR", WQW_WQase::VIEW_TEXT_MODE_4},
};

// The cast to unsigned keeps bytes from 0x80 up, such as those of UTF-8 letters, out of the
// control range; as signed values they would be negative and so below 0x20.
bool is_separator_or_control(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
}

// One name the copy area's folder can take: not empty, no separator, no "..", no control character.
bool is_plain_tag(const char* tag) {
  if (tag[0] == '\0' || std::strstr(tag, "..") != nullptr) {
    return false;
  }
  for (const char* c = tag; *c != '\0'; ++c) {
    if (is_separator_or_control(*c)) {
      return false;
    }
  }
  return true;
}

// The text with "_" in place of every separator, ".." and control character.
std::string plain_tag(const std::string& text) {
  // "a..b" becomes "a_b" and "..." becomes "_.". A dot is copied only when no dot follows it, so
  // the result cannot hold ".." and passes is_plain_tag unless it is empty.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "..") == 0) {
      out += '_';
      ++i;
    } else {
      out += is_separator_or_control(text[i]) ? '_' : text[i];
    }
  }
  return out;
}

}  // namespace

void WQW_MkviewRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  char storage[1024];
  strutl_cpy_buf(storage, WQW_CurrentUser::the_instance().view_storage_dir(), sizeof storage);
  if (storage[0] == '\0') {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_user);
    status()->set_status(WCM_STATUS_ERROR);
    return;
  }
  const bool gpath = WQW_CurrentUser::the_instance().gpath_flag();
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  Args args;
  unmarshal_args(args);
  if (!status()->is_ok()) return;
  char path[1024];
  strutl_cpy_buf(path, storage, sizeof path);
  facade()->create_view(args.tag, args.config_tag, args.stream, args.text_mode, args.storage_location,
                        args.colocate, true, *pool(), path, gpath, *status());
  if (!status()->is_ok()) return;
  const char* uuid = facade()->get_view_uuid(args.tag, *pool(), *status());
  if (!status()->is_ok()) return;
  // An ok status with no uuid means the view just created is not found under its tag; there is
  // nothing to reply with, so this is an internal error.
  if (uuid == nullptr) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("sending response back for mkview");
  }
  WQW_ResultPart part("RpcResult");
  part.add_header("Uuid", uuid);
  part.add_header("ViewTag", args.tag);
  write_part(part, false);
}

// Reads all lines first, in the order the client sends them, and validates afterwards. The tag is
// settled last, so the look-ups for a generated one run only when the other arguments are
// accepted.
void WQW_MkviewRpc::unmarshal_args(Args& args) {
  WQW_RpcArgs in(request()->rpcargs(), *pool(), *status());
  const char* tag = in.text("ViewTag");
  args.config_tag = in.text("ConfigTag");
  char* stream = in.text("Stream");
  const char* text_mode = in.text("TextMode");
  args.storage_location = in.text("Stgloc");
  args.colocate = in.flag("Colocate");
  args.copy_area_root = in.text("CopyAreaRoot");
  if (!in.ok()) return;
  if (stream == nullptr || tag == nullptr || text_mode == nullptr || args.copy_area_root == nullptr) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  if (args.copy_area_root[0] == '\0') {
    in.invalid("CopyAreaRoot");
    return;
  }
  // A selector longer than the conversion's buffer names no stream.
  if (pname_to_backslashes_in_place(stream) != stream) {
    in.invalid("Stream");
    return;
  }
  args.stream = stream;
  // An empty text keeps the preset VIEW_TEXT_MODE_NONE, the same mode "Default" selects.
  if (text_mode[0] != '\0') {
    bool known = false;
    for (const auto& m : k_text_modes) {
      if (std::strcmp(m.name, text_mode) == 0) {
        args.text_mode = m.mode;
        known = true;
      }
    }
    if (!known) {
      in.invalid("TextMode");
      return;
    }
  }
  if (tag[0] == '\0') {
    args.tag = generate_viewtag_from_copyaraeroot(args.copy_area_root);
  } else if (!is_plain_tag(tag)) {
    in.invalid("ViewTag");
  } else {
    args.tag = tag;
  }
}

// For user "ann" and root "C:\work\proj" the stem is "ann_proj"; if views "ann_proj" and
// "ann_proj_2" exist, the result is "ann_proj_3".
char* WQW_MkviewRpc::generate_viewtag_from_copyaraeroot(const char* root) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "generate_viewtag_from_copyaraeroot");
  char* local = WQW_RPC_STRDUP(*pool(), root, *status());
  if (local == nullptr) return nullptr;
  // Works on a copy because the conversion changes the text in place, and the root belongs to the
  // arguments.
  WQW_WQase::convert_pname_to_local(local);
  const char* last = strutl_strrpbrk(local, "/\\");
  const char* base = last != nullptr ? last + 1 : local;
  const char* user = sysutl_usid_to_user(credutl_getusid(k_current_identity, 0), k_name_form, nullptr);
  const std::string stem = plain_tag(std::string(user != nullptr ? user : "") + "_" + base);
  std::string candidate = stem;
  for (int number = 2;; ++number) {
    // A separate status for each probe: a look-up that fails ends the search with this candidate,
    // and its error must not mark the request as failed.
    WCM_Status scratch;
    const char* taken = facade()->get_view_uuid(candidate.c_str(), *pool(), scratch);
    if (taken == nullptr || !scratch.is_ok()) break;
    // Room enough for any int: "_2147483647" takes 11 characters and the terminator.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%d", number);
    candidate = stem + suffix;
  }
  return WQW_RPC_STRDUP(*pool(), candidate.c_str(), *status());
}
