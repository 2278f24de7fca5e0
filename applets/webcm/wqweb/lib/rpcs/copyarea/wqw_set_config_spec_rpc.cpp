/*
 * Changes a view's config spec and then brings its copy area up to date. Parsing checks the view
 * and fills the members the later steps share: the mode, the rule text, the scopes and the two
 * counts, where -1 stands for a section the request leaves alone. The body then takes one of three
 * routes: a whole spec through the facade, new element rules merged with the load rules, or new
 * load rules alone through the copy-area library. A route that succeeds ends in update, which runs
 * the sync and streams its result through this operation.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_set_config_spec_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/ws.h"

namespace {

const char k_class[] = "WQW_SetConfigSpecRpc";
enum {
  k_msg_no_uuid = 17,
  k_msg_bad_uuid = 18,
  k_msg_no_view = 19,
  k_msg_no_tag = 20,
  k_msg_bad_mode = 52,
  k_msg_no_root = 53,
  k_msg_failed = 54,
};
// The library refused to replace the copy area's load rules.
constexpr int k_status_scopes_refused = 100021;

// These modes need no further arguments; "Cspec" and "Sections" bring text with them and are
// handled apart.
const struct {
  const char* name;
  WQW_WQase::setcs_mode_t mode;
} k_reset_modes[] = {
    {"Current", WQW_WQase::SETCS_CURRENT},
    {"Default", WQW_WQase::SETCS_DEFAULT},
    {"Stream", WQW_WQase::SETCS_STREAM},
};

// Drops one pair of enclosing quotes (double or single, the same at both ends), in place.
void strip_enclosing_quotes(char* text) {
  const size_t length = std::strlen(text);
  // The length test keeps a lone quote character from counting as both ends of a pair.
  if (length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0]) {
    std::memmove(text, text + 1, length - 2);
    text[length - 2] = '\0';
  }
}

// A scope as its load rule writes it: inside double quotes when it holds a blank or a tab and does not begin
// with a quote of its own.
std::string load_rule(const char* scope) {
  // A scope \lib\my docs gives the line: load "\lib\my docs", while \lib\src is written without
  // quotes.
  const bool quoted = scope[0] != '"' && scope[0] != '\'' && std::strpbrk(scope, " \t") != nullptr;
  return std::string("load ") + (quoted ? "\"" : "") + scope + (quoted ? "\"" : "") + "\n";
}

}  // namespace

void WQW_SetConfigSpecRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  unmarshal_args();
  if (!status()->is_ok()) return;
  SUM_String tag;
  if (!status()->set_status(view_.tag(tag, 0))) {
    SUM_String name;
    view_.any_name(name);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_tag, name.string());
    return;
  }
  // With both counts at -1 a "Sections" request asks for no change and succeeds without a sync.
  // Element rules, with or without scopes, need the stored spec rewritten; scopes alone go through
  // the copy area.
  if (sections_) {
    if (line_count_ != -1) {
      replace_sections();
    } else if (scope_count_ == -1) {
      status()->set_status(0);
      return;
    } else {
      replace_load_rules();
    }
  } else {
    facade()->set_view_cspec(tag.string(), mode_, text_.c_str(), *pool(), *status());
    if (!status()->is_ok()) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_failed);
      return;
    }
    update(nullptr, nullptr);
  }
  if (!status()->is_ok()) status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_failed);
}

// Reads in the order the client writes, and what follows "Mode" depends on its value. Each failed
// step on the view adds its own message to the library's status, so the client can tell a bad uuid
// from an unknown view. The permission to change the view is checked before its root or any new
// rules are read.
void WQW_SetConfigSpecRpc::unmarshal_args() {
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* uuid_text = args.text("ViewUuid");
  if (!args.ok()) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_uuid);
    return;
  }
  SUM_Uuid uuid;
  if (!status()->set_status(SUM_Uuid::construct_from_string(uuid_text, uuid))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_bad_uuid, uuid_text);
    return;
  }
  if (!status()->set_status(SUM_View::construct_from_uuid(uuid, view_))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_view, uuid_text);
    return;
  }
  if (!status()->set_status(view_.check_change())) return;
  if (!status()->set_status(view_.view_root(view_root_))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_root, uuid_text);
    return;
  }
  const char* mode = args.text("Mode");
  if (!args.ok()) return;
  for (const auto& m : k_reset_modes) {
    if (std::strcmp(mode, m.name) == 0) {
      mode_ = m.mode;
      return;
    }
  }
  if (std::strcmp(mode, "Cspec") == 0) {
    mode_ = WQW_WQase::SETCS_TEXT;
    line_count_ = args.count("NumLines", 1, -1);
    // Runs not at all for a count of 0 or -1. Each line gets its newline back here, so two lines
    // "a" and "b" become "a\nb\n".
    for (int i = 0; i < line_count_ && args.ok(); ++i) {
      const char* line = args.text("L");
      if (line != nullptr) text_ += std::string(line) + "\n";
    }
    return;
  }
  if (std::strcmp(mode, "Sections") != 0) {
    status()->set_status(WCM_STATUS_ERROR);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_bad_mode, mode);
    return;
  }
  sections_ = true;
  // A count of 0 differs from -1: it replaces the section with an empty one, while -1 keeps what
  // the view has.
  line_count_ = args.count("NumElemLines", 1, -1);
  for (int i = 0; i < line_count_ && args.ok(); ++i) {
    const char* line = args.text("E");
    if (line != nullptr) text_ += std::string(line) + "\n";
  }
  scope_count_ = args.count("NumScopes", 1, -1);
  for (int i = 0; i < scope_count_ && args.ok(); ++i) {
    char* scope = args.text("S");
    if (scope == nullptr) break;
    // A scope longer than the conversion's buffer is no scope of a copy area.
    if (pname_to_backslashes_in_place(scope) != scope) {
      args.invalid("S");
      return;
    }
    // "\lib\my docs" in quotes becomes the bare path, so the checks and comparisons below see
    // plain paths; load_rule puts quotes back where a blank needs them.
    strip_enclosing_quotes(scope);
    char full[1024];
    // Called for its check only: a scope that cannot be placed under the view root ends the
    // request, but the scope is stored relative, without the root.
    if (!WQW_WQase::get_view_pname(view_root_.string(), scope, full, *status())) return;
    scopes_.push_back(scope);
  }
  // Takes effect only when the load rules alone are replaced; the other routes always sync the
  // whole copy area.
  partial_sync_ = args.flag("PartialSync");
}

// Builds the new spec from the current one, so a section not sent survives. An Oxa view's spec
// also holds rules from its stream: only the user's text is taken out of it, changed, and given
// back to the stream to be completed. Other views store the joined sections directly. The sync
// runs only after the new spec is stored.
void WQW_SetConfigSpecRpc::replace_sections() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "replace_sections");
  status()->set_status(0);
  SUM_View view;
  if (!status()->set_status(SUM_View::construct_from_view_root(view_root_, view))) return;
  SUM_String current;
  if (!status()->set_status(view.config_spec(current))) return;
  bool oxa = false;
  if (!status()->set_status(SUM_View::is_sum_view(view, oxa))) return;
  SUM_String spec;
  if (oxa) {
    SUM_Stream stream;
    if (!status()->set_status(view.stream(stream))) return;
    SUM_String kept_elements;
    SUM_String kept_loads;
    if (!status()->set_status(SUM_Stream::config_spec_user_text(current, kept_elements, kept_loads))) return;
    std::string elements;
    std::string loads;
    new_sections(kept_elements.string(), kept_loads.string(), elements, loads);
    if (!status()->set_status(
            stream.augment_config_spec(SUM_String(join_sections(elements, loads).c_str()), spec))) {
      return;
    }
  } else {
    SUM_String kept_elements;
    SUM_String kept_loads;
    WQW_WQase::config_spec_user_text(*pool(), current, kept_elements, kept_loads);
    std::string elements;
    std::string loads;
    new_sections(kept_elements.string(), kept_loads.string(), elements, loads);
    spec = SUM_String(join_sections(elements, loads).c_str());
  }
  if (!status()->set_status(view.set_config_spec(spec))) return;
  // Asked only when element rules came without scopes. The result of the restoring call is left
  // out of the status, so the client sees why the stream could not be followed.
  if (oxa && line_count_ != -1 && scope_count_ == -1 && !follow_stream(view)) {
    // A refused request leaves the spec it found: the one this request stored is taken back.
    view.set_config_spec(current);
    return;
  }
  update(nullptr, nullptr);
}

// Resets the spec from the stream only when the facade reports it out of step. Returns false with
// the failure in the status, on which the caller restores the old spec.
bool WQW_SetConfigSpecRpc::follow_stream(const SUM_View& view) {
  SUM_String tag;
  if (!status()->set_status(view.tag(tag, 0))) return false;
  const bool in_sync = facade()->view_cspec_in_sync(tag.string(), *pool(), *status());
  if (!status()->is_ok()) return false;
  if (!in_sync) {
    facade()->set_view_cspec(tag.string(), WQW_WQase::SETCS_STREAM, "", *pool(), *status());
    if (!status()->is_ok()) return false;
  }
  return true;
}

// Picks each section by its count: the kept text for -1, else what the request brought. With no
// scopes and a count of 0 the load rules end up empty.
void WQW_SetConfigSpecRpc::new_sections(const std::string& kept_element_rules,
                                        const std::string& kept_load_rules, std::string& element_rules,
                                        std::string& load_rules) const {
  element_rules = line_count_ == -1 ? kept_element_rules : text_;
  if (scope_count_ == -1) {
    load_rules = kept_load_rules;
    return;
  }
  load_rules.clear();
  for (const char* scope : scopes_) load_rules += load_rule(scope);
}

// Keeps the element rules ahead of the load rules, each section ending its own line so the two
// cannot run together. Two empty sections give a single newline; the first step makes the text
// non-empty, which the later back() relies on.
std::string WQW_SetConfigSpecRpc::join_sections(const std::string& element_rules,
                                                const std::string& load_rules) {
  std::string spec = element_rules;
  if (spec.empty() || spec.back() != '\n') spec += "\n";
  spec += load_rules;
  if (spec.back() != '\n') spec += "\n";
  return spec;
}

// Replaces the scopes in the copy area itself. For a partial sync the old and new lists are
// compared first, because the old one can no longer be read after the replacement. Old {\a, \b}
// and new {\b, \c} give changed {\c, \a} and removed {\a}; \b is in neither and is not synced.
void WQW_SetConfigSpecRpc::replace_load_rules() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "replace_load_rules");
  status()->set_status(0);
  WQW_WsHandle handle(view_root_.string(), *status());
  if (!status()->is_ok()) return;
  std::vector<const char*> changed;
  std::vector<const char*> removed;
  if (partial_sync_) {
    char** current = nullptr;
    int current_count = 0;
    if (!status()->set_status(ws_get_scopes(handle.get(), &current, &current_count))) return;
    for (const char* scope : scopes_) {
      // A negative result means no entry of the list covers the path, so a new scope inside an
      // already loaded folder is not counted as changed.
      if (fileutl_pname_scoped_by_list(current, current_count, scope) < 0) changed.push_back(scope);
    }
    for (int i = 0; i < current_count; ++i) {
      if (fileutl_pname_scoped_by_list(scopes_.data(), static_cast<int>(scopes_.size()), current[i]) < 0) {
        // The library's list is freed before update runs, so a dropped scope must be copied to the
        // pool to stay valid until then.
        char* copy = pool()->strdup(current[i]);
        if (copy == nullptr) {
          ws_free_scopes(current, current_count);
          WQW_RPC_INTERNAL_ERROR(*status());
          return;
        }
        // A dropped scope goes on both lists: the sync has to visit it, and has to know it is no
        // longer loaded.
        changed.push_back(copy);
        removed.push_back(copy);
      }
    }
    ws_free_scopes(current, current_count);
  }
  if (ws_replace_scopes(handle.get(), scopes_.data(), static_cast<int>(scopes_.size()), 0) != 0) {
    status()->set_status(k_status_scopes_refused);
    return;
  }
  // A partial sync with no difference between the lists has nothing to fetch and is skipped.
  if (!partial_sync_) {
    update(nullptr, nullptr);
  } else if (!changed.empty()) {
    update(&changed, &removed);
  }
}

// Null scopes sync the whole copy area. The lists go together: removed is read whenever scopes is
// given, so it must not be null then.
void WQW_SetConfigSpecRpc::update(const std::vector<const char*>* scopes,
                                  const std::vector<const char*>* removed) {
  WQW_WsSyncFetch fetch(facade(), WQW_WsSyncFetch::SYNC_FROM_VOB, view_root_.string(),
                        request()->accept_compressed_cleartext(), *this, *pool(), *status());
  // Set before run, so that a sync already under way on this copy area is aborted in favour of
  // this one.
  fetch.set_abort_in_progress_sync();
  if (scopes != nullptr) {
    fetch.set_scopes_and_ver_ids(scopes->data(), static_cast<int>(scopes->size()), removed->data(),
                                 static_cast<int>(removed->size()));
  }
  fetch.run(*status());
}
