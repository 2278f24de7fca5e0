// "WQW_WQase::setcs_rpc": changes what a web view selects and loads, then brings the copy area up to date in
// the same response (the synchronisation fetch's parts, wqw_ws_sync_fetch.h). Arguments: ViewUuid, Mode, and
// by mode:
//   "Current", "Default", "Stream": nothing more; the view's config spec is reset from that form;
//   "Cspec": NumLines, then that many L lines: the new config spec;
//   "Sections": NumElemLines (-1 keeps the element rules) and that many E lines, NumScopes (-1 keeps the
//       load rules) and that many S lines (scopes relative to the view root; "/" made "\", one pair of
//       enclosing quotes removed), PartialSync (with changed load rules only: the fetch covers only the
//       scopes that changed, and runs not at all when none did).
// A count below -1, or one announcing more lines than follow, is refused (1001, wqw_rpcs 0). Every scope is
// checked against the view root before anything changes. No part of its own; a failure adds wqw_rpcs 54.
#ifndef WQWEB_RPCS_WQW_SET_CONFIG_SPEC_RPC_H
#define WQWEB_RPCS_WQW_SET_CONFIG_SPEC_RPC_H

#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_SetConfigSpecRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::setcs_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void replace_sections();
  // After new element rules of an Oxa view: its spec is brought back in step with its stream when it is not.
  // False, with the status, when that fails.
  bool follow_stream(const SUM_View& view);
  void replace_load_rules();
  // The new element rules and load rules from the kept ones and the request's.
  void new_sections(const std::string& kept_element_rules, const std::string& kept_load_rules,
                    std::string& element_rules, std::string& load_rules) const;
  static std::string join_sections(const std::string& element_rules, const std::string& load_rules);
  // The follow-up fetch over the copy area (or only over `scopes`, unloading what lies under `removed`).
  void update(const std::vector<const char*>* scopes, const std::vector<const char*>* removed);

  SUM_View view_;
  SUM_String view_root_;
  WQW_WQase::setcs_mode_t mode_ = WQW_WQase::SETCS_CURRENT;
  bool sections_ = false;
  int line_count_ = 0;
  std::string text_;
  int scope_count_ = 0;
  std::vector<const char*> scopes_;
  bool partial_sync_ = false;
};

#endif  // WQWEB_RPCS_WQW_SET_CONFIG_SPEC_RPC_H
