/*
 * Finds the common ancestor of two versions and answers with its version-extended path.
 * unmarshal_args reads two version descriptions and an optional element path;
 * get_common_ancestor_pathname builds a path for each, resolves them to database ids, asks for the
 * ancestor and writes its name into a fixed buffer, which marshal_response sends. The steps share
 * only their arguments and the status, and each runs only while that status is ok.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_base_version_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/cmd/cmd_utl_ext_pname.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetBaseVersionRpc";

// "wqw_rpcs" texts.
enum { k_msg_invalid_argument = 0, k_msg_operation_failed = 51, k_msg_missing_argument = 130 };

// The flags of the element's path in the view: no version extension.
constexpr unsigned k_element_pname_flags = 0xE60;

// A pool copy of `text` with every "/" made "\".
char* backslash_copy(const char* text, WCM_MemPool& pool, WCM_Status& status) {
  // Null when the copy fails; the callers notice that by the status they pass in.
  char* copy = WQW_RPC_STRDUP(pool, text, status);
  if (copy != nullptr) {
    for (char* c = copy; *c != '\0'; ++c) {
      if (*c == '/') *c = '\\';
    }
  }
  return copy;
}

}  // namespace

// Leaves element_path null when it was not sent, which tells the ancestor step to derive it from a
// selector. Paths, tags and selectors are pool copies, so they remain usable after args is gone.
void WQW_GetBaseVersionRpc::unmarshal_args(SUM_View& view, char*& element_path,
                                           VersionDescription* versions) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view(view);
  const char* given = args.optional_text("ElemPath");
  if (!args.ok()) return;
  element_path = given != nullptr ? backslash_copy(given, *pool(), *status()) : nullptr;
  if (!status()->is_ok()) return;
  for (int i = 0; i < 2; ++i) {
    VersionDescription& d = versions[i];
    char* name = nullptr;
    char* value = nullptr;
    // Takes whichever argument comes next and lets its name decide the form, so the two
    // descriptions may differ, for example a selector first and an Oid second.
    args.parser().next_arg(name, &value, *status());
    if (!status()->is_ok()) return;
    if (std::strcmp(name, "VersionSelector") == 0) {
      d.selector = backslash_copy(value, *pool(), *status());
    } else if (std::strcmp(name, "VersionTag") == 0) {
      d.tag = backslash_copy(value, *pool(), *status());
    } else if (std::strcmp(name, "Oid") == 0) {
      // The version the view selects stands for it; the uuid and flags change nothing.
      SUM_Uuid uuid;
      // This form leaves tag and selector null, and that is what later leads to the version the
      // view selects.
      SUM_Uuid::construct_from_string(value, uuid);
      std::memcpy(d.uuid, &uuid.uuid(), sizeof d.uuid);
      d.loaded = false;
      d.checked_out = args.flag("CheckedOut");
      d.hijacked = args.flag("Hijacked");
    } else {
      status()->set_status(WCM_STATUS_ERROR);
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_invalid_argument, "WQW_GetBaseVersionRpc");
    }
    if (!status()->is_ok()) return;
  }
  // The loaded flags are optional in effect: a missing line ends this step only.
  for (int i = 0; i < 2; ++i) {
    // The lookup reports into a status of its own, so that a missing line does not mark the
    // request as failed.
    WCM_Status own;
    char* value = nullptr;
    args.parser().get_arg("Loaded", &value, own);
    if (!own.is_ok()) break;
    versions[i].loaded = text_is_true(value);
  }
}

void WQW_GetBaseVersionRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  SUM_View view;
  char* element_path = nullptr;
  // Zeroed, because the ancestor step tells the forms apart by which of tag and selector is null.
  VersionDescription versions[2] = {};
  unmarshal_args(view, element_path, versions);
  if (!status()->is_ok()) return;
  char result[1024] = "";
  get_common_ancestor_pathname(*facade(), view, element_path, versions, result, *pool(), *status());
  if (status()->is_ok()) marshal_response(result);
}

// Works in two passes. The first gives each description a version-extended path below the view
// root; the second joins it with the root and resolves the ids not known yet. With a separator of
// "@@", element "\v\a.c" and tag "\main\3" give "\v\a.c@@\main\3".
void WQW_GetBaseVersionRpc::get_common_ancestor_pathname(WQW_WQase& facade, const SUM_View& view,
                                                         char* element_path, VersionDescription* versions,
                                                         char (&result)[1024], WCM_MemPool& pool,
                                                         WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_common_ancestor_pathname");
  status.set_status(0);
  result[0] = '\0';
  SUM_String root;
  if (!status.set_status(view.view_root(root))) return;
  const char* separator = facade.get_ver_ext_string();
  char version_paths[2][1024] = {};
  // 0 means not resolved yet; the second pass looks up just those.
  vob_dbid_t dbids[2] = {0, 0};
  vob_vob_h_t vob = nullptr;

  for (int i = 0; i < 2; ++i) {
    VersionDescription& d = versions[i];
    // Runs at most once per call: it either returns or sets element_path, and the other
    // description then uses that element.
    if (element_path == nullptr && d.selector != nullptr) {
      // The element comes from the version the selector names.
      WQW_WQase::VobObjectInfo info;
      WQW_WQase::resolve_vob_obj(d.selector, false, info, status);
      if (!status.is_ok()) return;
      SUM_Vob repository;
      vob_dbid_t element_dbid = 0;
      SUM_Element element;
      SUM_String path;
      char id[1024];
      // The order matters: the version needs repository, and the path needs element, each filled
      // by an earlier call. The chain stops at the first failure with its code in the status.
      if (!status.set_status(SUM_Vob::construct_from_handle(info.vob, repository)) ||
          !status.set_status(vob_ver_get_elem(info.vob, info.dbid, &element_dbid)) ||
          !status.set_status(SUM_Version(repository, info.dbid).element(element)) ||
          !status.set_status(element.pathname(view, k_element_pname_flags, path)) ||
          !status.set_status(vob_ver_get_idstr(info.vob, info.dbid, sizeof id, id))) {
        return;
      }
      vob = info.vob;
      dbids[i] = info.dbid;
      char text[1024];
      // The view root is stripped in place, which needs a writable buffer. A path that does not
      // fit is refused, not cut, since a shortened path could name something else.
      if (strutl_cpy_buf(text, path.string(), sizeof text) != 0) {
        status.set_status(WCM_STATUS_TEXT_TOO_LONG);
        return;
      }
      // The libraries name the element from the copy-area root; the version paths below are taken from the
      // view root.
      WQW_WQase::strip_viewroot(root.string(), text);
      // Drops a separator with nothing after it, because one is added again with the tag: "a.c@@"
      // becomes "a.c", while "a.c@@\main\3" is kept. The guard is there because strstr finds an
      // empty separator at the very start.
      char* ext = separator[0] != '\0' ? std::strstr(text, separator) : nullptr;
      if (ext != nullptr && std::strcmp(ext, separator) == 0) *ext = '\0';
      element_path = WQW_RPC_STRDUP(pool, text, status);
      // With the id as its tag, this description takes the same branch below as one sent as
      // VersionTag.
      d.tag = WQW_RPC_STRDUP(pool, id, status);
      if (element_path == nullptr || d.tag == nullptr) return;
    }
    // A version by tag or by the view's selection needs the element.
    if (element_path == nullptr) {
      status.set_status(WCM_STATUS_ERROR);
      status.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_missing_argument, "ElemPath");
      return;
    }
    char* path = version_paths[i];
    if (d.tag != nullptr) {
      const bool vob_root = facade.is_vob_root(root.string(), element_path, status);
      if (!status.is_ok()) return;
      // At a vob root "\." goes before the separator, so "\v" with tag "\main\3" becomes
      // "\v\.@@\main\3". Whichever of the copies does not fit stops the chain, and one status
      // covers them all.
      if (strutl_cpy_buf(path, element_path, 1024) != 0 ||
          (vob_root && strutl_concat(path, "\\.", 1024) != 0) || strutl_concat(path, separator, 1024) != 0 ||
          strutl_concat(path, d.tag, 1024) != 0) {
        status.set_status(WCM_STATUS_TEXT_TOO_LONG);
        return;
      }
    } else {
      char selected[1024];
      facade.get_ver_pname(root.string(), element_path, false, false, false, selected, status);
      // An empty answer counts as a failure too, so that an empty path does not reach the second
      // pass.
      if (status.is_ok() && selected[0] == '\0') status.set_status(WCM_STATUS_ERROR);
      if (!status.is_ok()) {
        status.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "get_ver_pname");
        return;
      }
      // A path without the separator is accepted all the same; the condition only decides whether
      // a trace line is written.
      if (std::strstr(selected, separator) == nullptr && trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
        trace.writeTrace(
            "warning: failed to find version separator in version-extended path, assuming CHECKEDOUT\n");
      }
      // path is a pointer, so the size comes from selected, whose 1024 bytes match one row of
      // version_paths.
      std::memcpy(path, selected, sizeof selected);
    }
  }

  char joined[2][1024];
  for (int i = 0; i < 2; ++i) {
    if (!WQW_WQase::get_view_pname(root.string(), version_paths[i], joined[i], status)) return;
    // An id found through a selector is kept. Both versions belong to one element, so a single vob
    // handle serves both ids, whichever lookup set it.
    if (dbids[i] == 0 && !status.set_status(cmd_resolve_obj_long(joined[i], 1, 0, &vob, &dbids[i], nullptr,
                                                                 nullptr, 0, nullptr))) {
      return;
    }
  }
  vob_dbid_t ancestor = 0;
  if (!status.set_status(vob_ver_find_anc_ver(vob, dbids, 2, 0, &ancestor))) return;
  // The search can succeed and still find nothing; id 0 must not go on to the naming call.
  if (ancestor == 0) {
    status.set_status(WCM_STATUS_ERROR);
    return;
  }
  // result is a reference to an array, so sizeof gives 1024; with a pointer parameter it would
  // give the size of the pointer.
  status.set_status(cmd_utl_get_vob_ext_pname(joined[0], vob, ancestor, 0, 1, sizeof result, result));
}

void WQW_GetBaseVersionRpc::marshal_response(const char* result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal_response");
  WQW_ResultPart part("VersionExtendedPathname");
  part.add_header("VersionExtendedPathname", result);
  write_part(part, false);
}
