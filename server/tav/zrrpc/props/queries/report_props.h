// The provider of a report (resource type 38): its record type, query, report format and validity, read from
// the report definition of the state item, or of the stored report afresh for every fetch. The query and the
// report format of a report held by a state item can be set.
#ifndef ZRRPC_REPORT_PROPS_H
#define ZRRPC_REPORT_PROPS_H

#include "server/tav/zrrpc/props/queries/query_item_props.h"

namespace ZrRpc {

class ReportProps : public QueryItemProps {
 public:
  ReportProps(LoginSession* login_session, const AdBucketPtr& bucket);
  // The item's own bucket is not used: the report answers as an item without a bucket.
  ReportProps(LoginSession* login_session, const StateItemPtr& item);
  ~ReportProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // ZR:query takes a plain query (bucket type 1, else reason 4 message 112), ZR:report-format a report
  // format (type 0x200, else message 113); an empty value sets id 0. A removal: 51 or 64. Any other put on a
  // stored report (no state item): reason 40, as on a stored query.
  void put_prop(BasePropValue* value) override;
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  ZRSmartPtr<ZRReportDef> report_def() const;
  // The database id of a reference value of a workspace item of exactly `type`.
  int referenced_bucket_id(BasePropValue* value, unsigned type, int message) const;

  StateItemPtr holder_;
  QueryItemStateItem* state_item_;
};

}  // namespace ZrRpc

#endif
