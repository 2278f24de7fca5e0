// The provider of a view (target type 5): its flags, creator, permissions and access history (read afresh
// from the view library for each property), its config spec, text mode, stream and current
// activity.
//
//   WQ:are-permissions-valid (33), WQ:is-express (100), WQ:is-read-only (108)   flag bits 0x4 (clear), 0x8,
//   0x2 WQ:wq-permissions (155), WQ:view-access-info (205)       documents CTG:creator-group-name (374),
//   CTG:creator-login-name (375), TEAM:creator-display-name (1057) (the login too), TEAM:creation-date (1056)
//   WQ:config-spec (60)            element rules, the Oxa view's generated block, load rules
//   WQ:is-oxa-view (111), WQ:text-mode (187), WQ:view-stream (213), WQ:view-tag (214),
//   CTG:current-activity (377), CTG:workspace (746)
//   WQ:wq-parent (152), CTG:parent-list (595)                always empty
//
// Puts: WQ:config-spec (the rules of the last WQ:config-spec-element; an Oxa view keeps its stream's
// generated rules) and CTG:current-activity (an empty value unsets it). The view's tag, host and storage
// are read from the registry when the provider is made; a view without a tag in the default region is not
// found (1002, reason 53).
#ifndef WQRPC_PROPS_VIEW_PROPS_H
#define WQRPC_PROPS_VIEW_PROPS_H

#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/props/props_resource.h"

#include <string>

namespace WqRpc {

class ViewProps : public PropsResource {
 public:
  explicit ViewProps(const SUM_View& view);
  ~ViewProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;

 private:
  void fetch_view_info(FetchPropResponses& sink, int32_t prop_id);
  void fetch_config_spec(FetchPropResponses& sink);
  void put_config_spec(TavRpc::BasePropValue& value);
  void put_current_activity(TavRpc::BasePropValue& value);

  SUM_View view_;
  SUM_Uuid uuid_;
  std::string tag_, host_, storage_;
};

}  // namespace WqRpc

#endif
