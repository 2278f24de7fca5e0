// The provider of a report format (resource type 39): its kind and its record type. Every put is refused.
#ifndef ZRRPC_REPORT_FORMAT_PROPS_H
#define ZRRPC_REPORT_FORMAT_PROPS_H

#include "server/tav/zrrpc/props/queries/query_item_props.h"

namespace ZrRpc {

class ReportFormatProps : public QueryItemProps {
 public:
  ReportFormatProps(LoginSession* login_session, const AdBucketPtr& bucket);
  // The item's own bucket is not used.
  ReportFormatProps(LoginSession* login_session, const StateItemPtr& item);
  ~ReportFormatProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  StateItemPtr holder_;
};

}  // namespace ZrRpc

#endif
