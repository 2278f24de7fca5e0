// "WQW_WQase::get_baseline_naming_template_rpc": how the project of a stream names baselines. Argument:
// StreamSelector ("/" or "\" separators). Reply: "BaselineName" with BaseName (the name the project's
// template gives the basename token "<basename>"), ContainsBasename ("1" when the template uses a basename),
// IsBasename ("1" when BaseName is the token alone) and BasenameToken ("<basename>"). Failures are printed
// as errors ("wqw_rpcs" 154, 155, 153).
#ifndef WQWEB_RPCS_WQW_GET_BASELINE_NAMING_TEMPLATE_RPC_H
#define WQWEB_RPCS_WQW_GET_BASELINE_NAMING_TEMPLATE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_GetBaselineNamingTemplateRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_baseline_naming_template_rpc"; }
  void send_response_body() override;

 private:
  bool unmarshal_args(SUM_Stream& stream);
  bool get_basename(const SUM_Stream& stream, SUM_String& base_name, bool& contains, bool& is_basename);
  void send_basename(const SUM_String& base_name, bool contains, bool is_basename);
};

#endif  // WQWEB_RPCS_WQW_GET_BASELINE_NAMING_TEMPLATE_RPC_H
