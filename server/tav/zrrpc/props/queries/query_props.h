// The provider of a query or chart (resource type 36): a stored one of the workspace, or one being made or
// copied in a state item. It serves the query definition as CTG: XML (filter tree, prompted filters,
// display fields, in the shapes that parse_filter_tree and parse_display_fields read back), its SQL and a
// few flags. A query held by a state item takes puts into its definition; a stored query refuses every put
// with reason 40.
#ifndef ZRRPC_QUERY_PROPS_H
#define ZRRPC_QUERY_PROPS_H

#include "server/tav/zrrpc/props/queries/query_item_props.h"

#include "lib/keshxml/xml_doc_elem.h"

namespace ZrRpc {

class QueryProps : public QueryItemProps {
 public:
  QueryProps(LoginSession* login_session, const AdBucketPtr& bucket);
  QueryProps(LoginSession* login_session, const StateItemPtr& item);
  ~QueryProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  void put_prop(BasePropValue* value) override;
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

  // The writers of the definition's parts.
  Kesh::XmlDoc::Elem write_filter_node(const AdQueryDefPtr& query, const AdFilterNode& node);
  Kesh::XmlDoc::Elem write_comparison(const AdQueryDefPtr& query, const AdFieldFilter& filter);
  // CTG:field-path with one step per field; a filter on the unique key gives CTG:unique-key-field-path.
  Kesh::XmlDoc::Elem write_field_path(const AdQueryDefPtr& query, const AdFieldPathPtr& path);

 private:
  // A copy of the state item's definition, or the stored one, loaded afresh.
  AdQueryDefPtr query_def() const;
  // Bucket type bits, or the state item's kind.
  unsigned item_type() const;
  bool is_report_bucket() const;
  void fetch_display_fields(FetchPropResponses& responses);
  void fetch_filtering(FetchPropResponses& responses);
  void fetch_dynamic_filters(FetchPropResponses& responses);

  StateItemPtr holder_;
  QueryItemStateItem* state_item_;
};

}  // namespace ZrRpc

#endif
