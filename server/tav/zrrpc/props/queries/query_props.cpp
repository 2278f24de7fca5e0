/*
 * Answers fetches and puts of a query's or chart's properties by translating between the core
 * query definition and CTG XML. A fetch asks query_def() for a definition of its own, then records
 * a plain value or builds an element tree through write_filter_node, write_comparison and
 * write_field_path. A put works directly on the definition inside the state item, where the new
 * XML replaces the old filter or field list, and marks the item as modified once the change has
 * gone through. A bucket alone can be read but not changed.
 */
#include "server/tav/zrrpc/props/queries/query_props.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/field_type_value_tag.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/display_fields_xml.h"
#include "server/tav/zrrpc/query/field_path_element.h"
#include "server/tav/zrrpc/query/query_filter_xml.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;
using Elem = Kesh::XmlDoc::Elem;

constexpr int kReasonRemoveRefused = 31;
constexpr int kReasonNotEditable = 40;
constexpr int kMsgInternalError = 65;
constexpr unsigned kQueryBit = 0x1;
constexpr unsigned kChartBit = 0x2;
constexpr unsigned kReportBits = 0x100 | 0x200;
constexpr int kReverseSort = 2;

// The element of an aggregate (1 to 5) or a date function (1 to 4); another value gives none.
T::Id aggregate_tag(int aggregate) {
  static const T::Id tags[] = {T::CTG_AGT_COUNT, T::CTG_AGT_SUM, T::CTG_AGT_AVERAGE, T::CTG_AGT_MINIMUM,
                               T::CTG_AGT_MAXIMUM};
  return aggregate >= 1 && aggregate <= 5 ? tags[aggregate - 1] : T::Id(0);
}

T::Id function_tag(int function) {
  static const T::Id tags[] = {T::CTG_DAY, T::CTG_WEEK, T::CTG_MONTH, T::CTG_YEAR};
  return function >= 1 && function <= 4 ? tags[function - 1] : T::Id(0);
}

// Adds an element holding the element of `tag`, or nothing when there is none.
void add_holding(Elem& parent, T::Id holder, T::Id tag) {
  Elem& element = parent.add_elem(holder);
  if (tag != T::Id(0)) {
    element.add_elem(tag);
  }
}

// The root of an XML put value, or nil for an empty value or a document with an empty root.
Kesh::DomParser::Elem xml_root(BasePropValue* value) {
  // The emptiness test comes before the cast, so a value without content gives nil here whatever
  // its type. Callers read nil as a request to clear and parse nothing.
  if (value->is_empty()) {
    return Kesh::DomParser::Elem();
  }
  Kesh::DomParser::Elem root =
      checked_cast<PropValue<XmlPropValue>>(value, "PropValue<XmlPropValue>")->value().parser().root();
  return root.is_empty() ? Kesh::DomParser::Elem() : root;
}

// Walks the filter tree depth first, so the prompts come out in tree order. The collected pointers
// point into that tree, so the caller must keep the query definition alive while it uses them.
void collect_prompted(const AdFilterNode* node, std::vector<const AdFieldFilter*>& out) {
  if (node->IsFieldFilter()) {
    const AdFieldFilter* filter = static_cast<const AdFieldFilter*>(node);
    if (!filter->GetPrompt().empty()) {
      out.push_back(filter);
    }
    return;
  }
  for (int i = 0; i < node->NumChildren(); ++i) {
    collect_prompted(node->GetChild(i), out);
  }
}

}  // namespace

QueryProps::QueryProps(LoginSession* login_session, const AdBucketPtr& bucket)
    : QueryItemProps(login_session, bucket), state_item_(nullptr) {}

// The base starts without a bucket because the item's bucket is known only after query_item() has
// found the state item; the body then fills it in. holder_ keeps the item held while state_item_
// points at it as a raw pointer.
QueryProps::QueryProps(LoginSession* login_session, const StateItemPtr& item)
    : QueryItemProps(login_session, AdBucketPtr()), holder_(item), state_item_(query_item(item)) {
  bucket_ = state_item_->bucket();
}

QueryProps::~QueryProps() = default;

// A state item's definition wins over the stored one, so unsaved edits are what a fetch shows. The
// copy keeps a fetch from touching the item's definition, which put_prop edits in place. With
// neither a definition nor a bucket there is nothing to load and the call raises an internal
// error, so a caller that can meet such an item must test first.
AdQueryDefPtr QueryProps::query_def() const {
  if (state_item_ != nullptr && state_item_->query_def()) {
    return CopyQueryDef(state_item_->query_def());
  }
  if (!bucket_) {
    raise_internal_error(utext("query has no definition"), nullptr);
  }
  AdQueryDefPtr stored;
  bucket_query_def(bucket_, stored);
  return stored;
}

unsigned QueryProps::item_type() const {
  if (bucket_) {
    return bucket_->GetType();
  }
  return state_item_ != nullptr ? static_cast<unsigned>(state_item_->kind()) : 0;
}

bool QueryProps::is_report_bucket() const { return bucket_ && (bucket_->GetType() & kReportBits) != 0; }

void QueryProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    // An empty declared SQL text counts as generated, so putting an empty CTG_SQL turns this flag
    // to true.
    case T::CTG_IS_SQL_GENERATED: responses.record_bool(query_def()->GetDeclaredSQL().empty()); break;
    case T::CTG_IS_STARTUP:
      if (state_item_ != nullptr) {
        responses.record_bool(state_item_->is_startup());
      } else {
        responses.record_bool(AdBucketMgr(login_session()->ad_session()).IsQueryStartUp(bucket_) != 0);
      }
      break;
    case T::CTG_PRIMARY_RECORD_TYPE: {
      // An item without a record type (an item with neither a definition nor a bucket among them) answers
      // an empty reference.
      const AdEntityDef* type = nullptr;
      if (!is_report_bucket()) {
        type = bucket_ ? bucket_->GetEntityDef() : nullptr;
        // The definition is a fallback for a missing bucket type. The second half of the test
        // keeps query_def() from raising its internal error on an item that has neither a bucket
        // nor a definition.
        if (type == nullptr && (bucket_ || (state_item_ != nullptr && state_item_->query_def()))) {
          type = query_def()->GetPrimaryEntity();
        }
      }
      if (type == nullptr) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        responses.record_resource(REF_WS_RECORD_TYPE, type->GetDbId(), 0, 0, 0);
      }
      break;
    }
    case T::CTG_QUERY_TYPE: {
      const unsigned type = item_type();
      // The query bit is tested first, so type 0x3 answers CTG_QUERY, 0x2 answers CTG_CHART and
      // 0x100 leaves the property unavailable.
      if (type & kQueryBit) {
        responses.record_enum(T::CTG_QUERY);
      } else if (type & kChartBit) {
        responses.record_enum(T::CTG_CHART);
      } else {
        responses.unavailable_property();
      }
      break;
    }
    case T::CTG_SQL: responses.record_cstring(from_om_text(query_def()->GetSQL())); break;
    case T::CTG_IS_MULTITYPE: responses.record_bool(query_def()->IsMultiType()); break;
    case T::CTG_IS_AGGREGATED: responses.record_bool(query_def()->IsAggregated()); break;
    case T::CTG_CHARTDEF: responses.record_empty(T::MPT_STRING); break;
    case T::CTG_DISPLAY_FIELDS: fetch_display_fields(responses); break;
    case T::CTG_DYNAMIC_FILTERS: fetch_dynamic_filters(responses); break;
    case T::CTG_FILTERING: fetch_filtering(responses); break;
    default: QueryItemProps::fetch_prop(responses, prop_id);
  }
}

void QueryProps::fetch_display_fields(FetchPropResponses& responses) {
  if (is_report_bucket()) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  AdQueryDefPtr query = query_def();
  Elem root(T::CTG_DISPLAY_FIELDS);
  for (int position = 1; position <= query->GetNumFields(); ++position) {
    const AdQueryFieldDef* field = query->GetField(position);
    if (field == nullptr || !field->GetFieldPath()) {
      continue;
    }
    Elem& column = root.add_elem(T::CTG_COLUMN);
    column.add_elem(write_field_path(query, field->GetFieldPath()));
    add_holding(column, T::CTG_COLUMN_VALUE_TYPE, field_column_tag(field->GetFieldType(), false, true));
    if (field->GetIsShown() == 0) {
      column.add_elem(T::CTG_NOT_VISIBLE);
    }
    column.add_elem(T::CTG_TITLE, from_om_text(field->GetLabel()));
    // Sort type 0 means no sort element. Type 2 with order 1 gives CTG_REVERSE_SORT and a
    // CTG_SORT_INDEX of 1; another type gives the index alone.
    if (field->GetSortType() != 0) {
      Elem& sort = column.add_elem(T::CTG_SORT_INFO);
      if (field->GetSortType() == kReverseSort) {
        sort.add_elem(T::CTG_REVERSE_SORT);
      }
      sort.add_elem(T::CTG_SORT_INDEX, to_ustring(field->GetSortOrder()));
    }
    if (field->GetIsGroupBy() != 0) {
      column.add_elem(T::CTG_GROUP_BY);
    }
    // Zero writes no element, whereas a number outside the table, such as 6, writes an empty
    // holder. An aggregate of 2 holds CTG_AGT_SUM.
    if (field->GetAggregate() != 0) {
      add_holding(column, T::CTG_AGGREGATE_COLUMN, aggregate_tag(field->GetAggregate()));
    }
    if (field->GetFunction() != 0) {
      add_holding(column, T::CTG_COLUMN_FUNCTION, function_tag(field->GetFunction()));
    }
  }
  if (root.empty()) {
    responses.record_empty(T::MPT_XML);
  } else {
    responses.record_xml(Kesh::XmlDoc(root));
  }
}

void QueryProps::fetch_filtering(FetchPropResponses& responses) {
  if (is_report_bucket()) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  AdQueryDefPtr query = query_def();
  const AdFilterNode* top = query->GetTopFilterNode();
  if (top == nullptr) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  Elem root(T::CTG_FILTERING);
  root.add_elem(top->IsFieldFilter() ? write_comparison(query, *static_cast<const AdFieldFilter*>(top))
                                     : write_filter_node(query, *top));
  responses.record_xml(Kesh::XmlDoc(root));
}

void QueryProps::fetch_dynamic_filters(FetchPropResponses& responses) {
  AdQueryDefPtr query = is_report_bucket() ? AdQueryDefPtr() : query_def();
  const AdFilterNode* top = query ? query->GetTopFilterNode() : nullptr;
  if (top == nullptr || (!top->IsFieldFilter() && top->NumChildren() == 0)) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  std::vector<const AdFieldFilter*> prompted;
  collect_prompted(top, prompted);
  if (prompted.empty()) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  Elem root(T::CTG_DYNAMIC_FILTERS);
  for (const AdFieldFilter* filter : prompted) {
    Elem& entry = root.add_elem(T::CTG_FILTER);
    entry.add_elem(comp_op_to_tag(filter->GetCompOp()));
    entry.add_elem(write_field_path(query, filter->GetFieldPath()));
    entry.add_elem(T::CTG_PROMPT, from_om_text(filter->GetPrompt()));
  }
  responses.record_xml(Kesh::XmlDoc(root));
}

// Recurses through the groups, writing the operator first and the children after it in tree order.
// For a AND (b OR c) the result holds CTG_AND, the comparison a, and a nested expression with
// CTG_OR, b and c. A boolean operator other than 1 is written as CTG_OR.
Elem QueryProps::write_filter_node(const AdQueryDefPtr& query, const AdFilterNode& node) {
  Elem element(T::CTG_FILTERING_EXPRESSION);
  element.add_elem(node.GetBoolOp() == 1 ? T::CTG_AND : T::CTG_OR);
  for (int i = 0; i < node.NumChildren(); ++i) {
    const AdFilterNode* child = node.GetChild(i);
    element.add_elem(child->IsFieldFilter()
                         ? write_comparison(query, *static_cast<const AdFieldFilter*>(child))
                         : write_filter_node(query, *child));
  }
  return element;
}

Elem QueryProps::write_comparison(const AdQueryDefPtr& query, const AdFieldFilter& filter) {
  Elem element(T::CTG_COMPARISON_EXPRESSION);
  element.add_elem(comp_op_to_tag(filter.GetCompOp()));
  element.add_elem(write_field_path(query, filter.GetFieldPath()));
  // A prompted filter is written with its prompt alone; its values are left out, since the return
  // comes before the loop.
  if (!filter.GetPrompt().empty()) {
    element.add_elem(T::CTG_PROMPT, from_om_text(filter.GetPrompt()));
    return element;
  }
  // The order must match the numbers 1 to 4 from AdMatchQueryVarString: 2 picks variables[1],
  // CTG_TODAY. Zero means an ordinary constant.
  static const T::Id variables[] = {T::CTG_USER, T::CTG_TODAY, T::CTG_TOMORROW, T::CTG_YESTERDAY};
  for (const std::u16string& value : filter.GetValues()) {
    const int variable = AdMatchQueryVarString(value);
    if (variable >= 1 && variable <= 4) {
      element.add_elem(variables[variable - 1]);
    } else if (variable != 0) {
      // A variable beyond the table ends the whole fetch, as leaving it out would change the
      // filter's meaning.
      raise_reason(kReasonNotEditable);
    } else if (filter.GetDataKind() != AdFieldPath::kDateTime) {
      element.add_elem(T::CTG_CONSTANT_VALUE, from_om_text(value));
    } else if (value.find(u':', 1) == std::u16string::npos) {
      // A date-time value without a colon has no time of day, so it goes out as a plain date. The
      // search starts at index 1, so a colon in first place does not count; a value containing
      // 10:30:00 takes the branch below.
      element.add_elem(T::CTG_DATE_ONLY, from_om_text(value));
    } else {
      AdDateTime moment;
      moment.ParseDateTime(value, 0);
      element.add_elem(T::CTG_DATE_TIME_TARGET, from_om_text(moment.FormatGMT("%Y-%m-%dT%H:%M:%SZ")));
    }
  }
  return element;
}

Elem QueryProps::write_field_path(const AdQueryDefPtr& query, const AdFieldPathPtr& path) {
  if (!path) {
    return Elem(T::CTG_UNIQUE_KEY_FIELD_PATH);
  }
  Elem element(T::CTG_FIELD_PATH);
  add_field_reference_elem(*login_session(), query->GetPrimaryEntity(), element,
                           from_om_text(path->GetText()));
  return element;
}

void QueryProps::put_prop(BasePropValue* value) {
  const int prop_id = value->prop_id();
  // Removal is allowed for the filter alone, where it does the same as an empty value. This test
  // comes before the state item test, so a removal on a stored query gives reason 31 or the
  // unsupported reason, not 40.
  if (value->is_remove() && prop_id != T::CTG_FILTERING) {
    raise_reason(supports_prop(prop_id) ? kReasonRemoveRefused : REASON_UNSUPPORTED_PROPERTY);
  }
  if (state_item_ == nullptr || !state_item_->query_def()) {
    raise_reason(kReasonNotEditable);
  }
  // This is the item's own definition and not the copy from query_def(), so the edits below stay
  // in the item.
  const AdQueryDefPtr& query = state_item_->query_def();
  try {
    switch (prop_id) {
      case T::CTG_FILTERING: {
        const Kesh::DomParser::Elem root = value->is_remove() ? Kesh::DomParser::Elem() : xml_root(value);
        // The old tree is taken down before the new one is built; with a nil root nothing follows,
        // which leaves the query without a filter.
        if (query->GetTopFilterNode() != nullptr) {
          query->UnbuildFilter();
        }
        if (!root.is_nil()) {
          parse_filter_tree(*login_session(), root, query);
        }
        break;
      }
      case T::CTG_IS_STARTUP:
        state_item_->set_startup(checked_cast<PropValue<bool>>(value, "PropValue<bool>")->value());
        break;
      case T::CTG_DISPLAY_FIELDS: {
        const Kesh::DomParser::Elem root = xml_root(value);
        // Counting down keeps the remaining positions valid even if a removal moves later fields
        // up: with three fields it removes 3, 2, 1.
        for (int position = query->GetNumFields(); position >= 1; --position) {
          if (query->GetField(position) != nullptr) {
            query->RemoveFieldAt(position);
          }
        }
        if (!root.is_nil()) {
          parse_display_fields(*login_session(), root, query);
        }
        break;
      }
      case T::CTG_SQL:
        if (value->is_empty()) {
          query->SetDeclaredSQL(std::u16string());
        } else {
          query->SetDeclaredSQL(
              om_text(checked_cast<PropValue<Kesh::UString>>(value, "PropValue<UString>")->value()));
        }
        break;
      default: PropsResource::put_prop(value);
    }
  } catch (const PaMsgException& e) {
    raise_if_privilege_denied(e);
    raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgInternalError, Kesh::UMessage::Arg());
  }
  // Reached only when the switch ended without an exception, so a failed put does not mark the
  // item.
  state_item_->set_modified(true);
}

std::string QueryProps::describe() const { return describe_bucket("QueryProps"); }

const std::set<int>& QueryProps::supported_props() const {
  // The two sets are built once, on first use, and list the same names; a new property must go
  // into both, and needs a case in fetch_prop.
  static const std::set<int> with =
      with_item_props(true, {T::CTG_CHARTDEF, T::CTG_DISPLAY_FIELDS, T::CTG_DYNAMIC_FILTERS, T::CTG_FILTERING,
                             T::CTG_IS_AGGREGATED, T::CTG_IS_MULTITYPE, T::CTG_IS_SQL_GENERATED,
                             T::CTG_IS_STARTUP, T::CTG_PRIMARY_RECORD_TYPE, T::CTG_QUERY_TYPE, T::CTG_SQL});
  static const std::set<int> without = with_item_props(
      false, {T::CTG_CHARTDEF, T::CTG_DISPLAY_FIELDS, T::CTG_DYNAMIC_FILTERS, T::CTG_FILTERING,
              T::CTG_IS_AGGREGATED, T::CTG_IS_MULTITYPE, T::CTG_IS_SQL_GENERATED, T::CTG_IS_STARTUP,
              T::CTG_PRIMARY_RECORD_TYPE, T::CTG_QUERY_TYPE, T::CTG_SQL});
  return has_bucket() ? with : without;
}

}  // namespace ZrRpc
