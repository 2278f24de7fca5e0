// The provider of an Oxa project (target type 14).
//
//   WQ:baseline-naming-template (43)   the template as the library keeps it
//   WQ:zelvor-enabled-state (49)       enabled (50), suspended (52) or not enabled (51)
//   WQ:zelvor-user-db (53)             the change-request database of an enabled project, else empty
//   WQ:is-single-stream (109), WQ:modifiable-component-list (147), WQ:project-folder (162)
//   WQ:stream-list (182), WQ:wqproject-posted-delivery-list (163), CTG:integration-stream (479)
//   WQ:wqproject-oxa-enabled-zr-record-type-list (194, answered though not listed)
//
// Puts: WQ:baseline-naming-template (the text cut at "," into the template's tokens; an empty value resets
// the default template), and those of the named object.
#ifndef WQRPC_PROPS_OXA_PROJECT_PROPS_H
#define WQRPC_PROPS_OXA_PROJECT_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_activity_base_props.h"

namespace WqRpc {

class OxaProjectProps : public OxaActivityBaseProps {
 public:
  explicit OxaProjectProps(const SUM_Project& project);
  ~OxaProjectProps() override;

  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_ActivityBase get_sum_activity_base() override;

 private:
  void fetch_streams(FetchPropResponses& sink, bool posted_only);
  void fetch_record_types(FetchPropResponses& sink);
  void put_naming_template(TavRpc::BasePropValue& value);

  SUM_Project project_;
};

}  // namespace WqRpc

#endif
