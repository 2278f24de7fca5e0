// ExecuteQueryResp's request half: the state item, and the request document read into it (the query
// definition, the result-set options, the prompted values and the chart settings) on the first call.
#include "server/tav/zrrpc/query/execute_query_resp.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/display_fields_xml.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/query_filter_xml.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <climits>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;
using Item = ExecuteQueryResp::ExecuteQueryStateItem;

// The REASON_ values are passed as the reason of a refusal, and the MSG_ values pick its text from
// zrrpc_catalogue.
constexpr int REASON_BAD_DEFINITION = 35;
constexpr int REASON_VALUE_COUNT = 57;
constexpr int MSG_ILLEGAL_CONSTANT = 13;
constexpr int MSG_ILLEGAL_VARIABLE = 15;
constexpr int MSG_VALUE_COUNT = 18;
constexpr int MSG_BUILD_RESULT_SET = 23;
constexpr int MSG_ILLEGAL_ROW = 25;
constexpr int MSG_MULTIPLE_OPERATORS = 26;
constexpr int MSG_END_BEFORE_START = 100;
constexpr int MSG_ILLEGAL_VALUE = 114;
constexpr int MSG_NO_DISPLAY_FIELDS = 137;

// Given to each new result set in parse_request; a CTG_MAX_MULTILINE_TEXT_LENGTH option is read
// later in the same call and sets the length again.
constexpr int LONG_TEXT_LIMIT = 268;
// A filter of this data kind has its constants converted as dates in apply_dynamic_filters, where
// the others are checked with IsStringValidForDataType().
constexpr int DATE_TIME_KIND = 5;

Kesh::UMessage catalogue(int index, const Kesh::UMessage::Arg& a1 = Kesh::UMessage::Arg(),
                         const Kesh::UMessage::Arg& a2 = Kesh::UMessage::Arg()) {
  return Kesh::UMessage(zrrpc_catalogue, index, a1, a2);
}

// An unsigned decimal child, or a refusal naming the tag.
unsigned long number_of(const Kesh::DomParser::Elem& element, int message) {
  // The bound is UINT_MAX even where unsigned long is wider, so that the row numbers can be
  // narrowed to unsigned without loss: 4294967295 passes and 4294967296 is refused.
  bool ok = true;
  const unsigned long value = to_ulong(element.data(), ok);
  if (!ok || value > UINT_MAX) {
    raise_reason(REASON_BAD_REQUEST, catalogue(message, Kesh::UMessage::Arg(tag_text(element.tag()))));
  }
  return value;
}

}  // namespace

// ---- the state item

ExecuteQueryResp::ExecuteQueryStateItem::ExecuteQueryStateItem(const Kesh::UString& client_time_zone)
    : client_time_zone_(client_time_zone) {}

ExecuteQueryResp::ExecuteQueryStateItem::~ExecuteQueryStateItem() = default;

// A name that is not a family member gives an empty string and no error; write_rows tests for it
// and then refers to the record by its names.
Kesh::UString ExecuteQueryResp::ExecuteQueryStateItem::family_dbid(const std::u16string& name) const {
  auto found = family_dbids_.find(name);
  return found == family_dbids_.end() ? Kesh::UString() : found->second;
}

// ---- the request document

void ExecuteQueryResp::build_query_def(const Kesh::DomParser::Elem& definition, AdQueryDefPtr& out) {
  LoginSession& login = args_->login_session();
  AdSessionPtr session = login.ad_session();
  // Tested before any of the definition is read, and outside the try block below, so this
  // exception keeps its own type and reason.
  if (session->IsDatabaseLocked()) {
    throw LockedDatabaseException();
  }
  if (definition.tag() != T::CTG_DEFINITION) {
    raise_reason(REASON_BAD_REQUEST, Kesh::UMessage());
  }
  Kesh::DomParser::Elem href = definition.child(T::CTG_PRIMARY_RECORD_TYPE).child(T::TEAM_HREF);
  std::unique_ptr<Kesh::Selector> selector;
  // A selector that cannot be read is reported under REASON_BAD_REQUEST with its own message. This
  // happens outside the block below, so the reason is not turned into REASON_BAD_DEFINITION.
  try {
    selector.reset(new Kesh::Selector(href.data()));
  } catch (const Kesh::TAVException& e) {
    throw Kesh::TAVException(REASON_BAD_REQUEST, e.message(), nullptr, &e, Kesh::TAVException::TAV_LOG_INFO);
  }
  std::unique_ptr<TargetResourceArg> target(selector_to_target(login, *selector));
  const AdEntityDef* record_type = target->cached_entity_def(session);
  // Nothing from the display fields, filter or SQL has been applied yet, so a failure here is
  // raised as an internal error and not as a bad request.
  try {
    out = BuildQueryDef(session, record_type, 0);
  } catch (const PaMsgException& e) {
    raise_internal_error(from_om_text(e.GetMessageText()), nullptr);
  }
  try {
    Kesh::DomParser::Elem fields = definition.opt_child(T::CTG_DISPLAY_FIELDS);
    if (!fields.is_nil()) {
      parse_display_fields(login, fields, out);
    }
    Kesh::DomParser::Elem filtering = definition.opt_child(T::CTG_FILTERING);
    if (!filtering.is_nil()) {
      parse_filter_tree(login, filtering, out);
    }
    Kesh::DomParser::Elem sql = definition.opt_child(T::CTG_SQL);
    if (!sql.is_nil()) {
      // The object model's failure is turned into a REASON_BAD_REQUEST refusal so that the handler
      // below treats bad SQL like a bad field or filter.
      try {
        out->SetDeclaredSQL(om_text(sql.data()));
      } catch (const PaMsgException& e) {
        raise_reason(REASON_BAD_REQUEST,
                     catalogue(65, Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
      }
    }
  } catch (const Kesh::TAVException& e) {
    // Refusals of the display fields, the filter and the SQL come out under the one reason
    // REASON_BAD_DEFINITION, with the first exception passed along as the cause. Other reasons go
    // on unchanged, so a failure that is not the request's doing keeps its own.
    if (e.tav_reason_code() != REASON_BAD_REQUEST) {
      throw;
    }
    throw Kesh::TAVException(REASON_BAD_DEFINITION, Kesh::UMessage(), nullptr, &e,
                             Kesh::TAVException::TAV_LOG_INFO);
  }
}

// Maps result columns back to query fields. Both are counted from 1, so slot 0 of the vectors is
// unused: three result columns give four slots, and if field 2 is shown at result position 3,
// column_positions()[3] becomes 2 and column_shown()[3] true. A column that no shown field claims
// keeps 0 and false, and write_rows leaves it out.
void ExecuteQueryResp::setup_display_columns(Item& item, const AdQueryDefPtr& query) {
  const unsigned count = static_cast<unsigned>(query->GetNumResultColumns());
  item.set_column_count(count);
  item.column_positions().assign(count + 1, 0);
  item.column_shown().assign(count + 1, false);
  for (int i = 1; i <= query->GetNumFields(); ++i) {
    const AdQueryFieldDef* field = query->GetField(i);
    // A field without a path is passed over unless it is the unique key, and so is a field that is
    // not shown; their columns stay hidden.
    if (field == nullptr || (!field->GetFieldPath() && !field->IsUniqueKey()) || !field->GetIsShown()) {
      continue;
    }
    const int p = query->GetResultPositionByField(field);
    // A position outside 1 to count would index past the vectors, so such a field is left
    // unmapped.
    if (p >= 1 && static_cast<unsigned>(p) <= count) {
      item.column_shown()[static_cast<size_t>(p)] = true;
      item.column_positions()[static_cast<size_t>(p)] = static_cast<unsigned>(i);
    }
  }
}

// Needs the result set to be in the item already, as the two numeric options act on it directly.
// Tags without a case are ignored.
void ExecuteQueryResp::parse_result_set_options(const Kesh::DomParser::Elem& options, Item& item) {
  Kesh::DomParser::Elem children(options);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    switch (child.tag()) {
      case T::CTG_DELIMITER: item.set_delimiter(child.data()); break;
      case T::CTG_OPTIONS: item.set_file_options(child.data()); break;
      case T::CTG_MAX_MULTILINE_TEXT_LENGTH:
        item.result_set()->SetMaxMultiLineTextLength(static_cast<int>(number_of(child, MSG_ILLEGAL_VALUE)));
        break;
      case T::CTG_MAX_RESULT_SET_ROWS: {
        const unsigned long n = number_of(child, MSG_ILLEGAL_VALUE);
        // A request can lower the row maximum but not raise it above the hard limit: with a limit
        // of 1000, 5000 becomes 1000 and 200 stays 200. A limit of 0 or less counts as none, and
        // then only INT_MAX bounds the number.
        const int limit = item.result_set()->GetQueryLimit(AdResultSet::kHardLimit);
        item.result_set()->SetMaxResultSetRows(limit > 0 && n > static_cast<unsigned long>(limit)
                                                   ? limit
                                                   : static_cast<int>(n > INT_MAX ? INT_MAX : n));
        break;
      }
      default: break;
    }
  }
}

// Pairs the CTG_PARAM children with the query's dynamic filters by their order alone. Runs before
// xdr executes the query, so that the values are in place by then.
void ExecuteQueryResp::apply_dynamic_filters(const Kesh::DomParser::Elem& parameters, Item& item) {
  const AdResultSetPtr rs = item.result_set();
  Kesh::DomParser::Elem params(parameters);
  for (Kesh::DomParser::Elem param = params.next_child(); !param.is_nil(); param = params.next_child()) {
    if (param.tag() != T::CTG_PARAM) {
      continue;
    }
    // The number is taken before the tests, so an empty parameter uses up its place, leaves its
    // filter as defined, and the next parameter still meets its own filter. Surplus parameters are
    // passed over here; xdr compares param_count() with the required count afterwards.
    const int k = item.next_param();
    if (k > rs->GetNumDynamicFilters() || param.is_empty()) {
      continue;
    }
    AdFieldFilter* filter = rs->GetDynamicFilter(k);
    const Kesh::UString path_name =
        filter->GetFieldPath() ? from_om_text(filter->GetFieldPath()->GetText()) : Kesh::UString();
    const bool date_time = filter->GetDataKind() == DATE_TIME_KIND;
    bool operator_seen = false;
    int values = 0;
    // Variables and constants add to the same count, because the operator check at the end is
    // about their sum. The filter is asked first, so an illegal variable is never added.
    const auto add_variable = [&](T::Id tag, int variable) {
      if (!filter->IsLegalQueryVar(variable)) {
        raise_reason(REASON_BAD_REQUEST,
                     catalogue(MSG_ILLEGAL_VARIABLE, Kesh::UMessage::Arg(T::lookup(tag).simple_name()),
                               Kesh::UMessage::Arg(path_name)));
      }
      rs->AddDynamicFilterVariable(k, variable);
      ++values;
    };
    const auto add_value = [&](const Kesh::UString& text) {
      rs->AddDynamicFilterValue(k, om_text(text));
      ++values;
    };
    Kesh::DomParser::Elem children(param);
    for (Kesh::DomParser::Elem e = children.next_child(); !e.is_nil(); e = children.next_child()) {
      const T::Id tag = e.tag();
      if (tag == T::CTG_USER || tag == T::CTG_TODAY || tag == T::CTG_TOMORROW || tag == T::CTG_YESTERDAY) {
        add_variable(tag, tag == T::CTG_USER ? 1 : tag == T::CTG_TODAY ? 2 : tag == T::CTG_TOMORROW ? 3 : 4);
      } else if (tag == T::CTG_CONSTANT_VALUE) {
        const Kesh::UString text = e.data();
        const std::string bytes = utf8_text(text);
        // On a date filter these three exact texts stand for the variables and get the same
        // numbers as the tags above. The match minds case, so [today] goes to
        // parse_client_datetime() instead, and on other filters the bracketed text is an ordinary
        // constant.
        if (date_time && (bytes == "[TODAY]" || bytes == "[TOMORROW]" || bytes == "[YESTERDAY]")) {
          add_variable(tag, bytes == "[TODAY]" ? 2 : bytes == "[TOMORROW]" ? 3 : 4);
        } else if (date_time) {
          // A plain date constant is read with the client's time zone; the two date tags further
          // down go through parse_iso_datetime(), which is given no zone.
          add_value(parse_client_datetime(text, item.client_time_zone()));
        } else {
          std::u16string error;
          if (!filter->IsStringValidForDataType(om_text(text), error)) {
            raise_reason(REASON_BAD_REQUEST, catalogue(MSG_ILLEGAL_CONSTANT, Kesh::UMessage::Arg(text),
                                                       Kesh::UMessage::Arg(path_name)));
          }
          add_value(text);
        }
      } else if (tag == T::CTG_DATE_ONLY || tag == T::CTG_DATE_TIME_TARGET) {
        if (!date_time) {
          raise_reason(REASON_BAD_REQUEST, catalogue(MSG_ILLEGAL_CONSTANT, Kesh::UMessage::Arg(e.data()),
                                                     Kesh::UMessage::Arg(path_name)));
        }
        add_value(parse_iso_datetime(e.data()));
      } else if (is_comparison_tag(tag)) {
        // A second operator is refused even when it equals the first. The message counts
        // parameters from 0, so a clash in the first one, where k is 1, is reported as 0.
        if (operator_seen) {
          raise_reason(REASON_BAD_REQUEST, catalogue(MSG_MULTIPLE_OPERATORS, Kesh::UMessage::Arg(k - 1)));
        }
        operator_seen = true;
        rs->SetDynamicFilterCompOp(k, tag_to_comp_op(tag));
      }
    }
    // Checked after all children, since operator and values may come in either order. The operator
    // is read from the filter, so a parameter that gives none is judged by the filter's own.
    // Operators 9 and 10 need two values, 11 and 12 none, 13 and 14 at least one, and the rest
    // exactly one: operator 9 with a single value is refused.
    const int op = filter->GetCompOp();
    bool right = false;
    if (op == 9 || op == 10) {
      right = values == 2;
    } else if (op == 11 || op == 12) {
      right = values == 0;
    } else if (op == 13 || op == 14) {
      right = values >= 1;
    } else {
      right = values == 1;
    }
    if (!right) {
      raise_reason(REASON_VALUE_COUNT,
                   catalogue(MSG_VALUE_COUNT, Kesh::UMessage::Arg(values),
                             Kesh::UMessage::Arg(T::lookup(comp_op_to_tag(op)).simple_name())));
    }
  }
}

void ExecuteQueryResp::parse_chart_options(const Kesh::DomParser::Elem& options, Item& item) {
  // Having a renderer is what marks the item as a chart request for xdr, so an empty options
  // element still asks for a chart, with the renderer's own settings.
  item.set_chart(std::unique_ptr<ChartRenderer>(new ChartRenderer(args_->login_session().session())));
  ChartRenderer* chart = item.chart();
  const auto size = [](const Kesh::DomParser::Elem& e) {
    const unsigned long n = number_of(e, MSG_ILLEGAL_VALUE);
    // Clamped because number_of() lets values up to UINT_MAX through: 3000000000 becomes
    // 2147483647 and not a negative size.
    return static_cast<int>(n > INT_MAX ? INT_MAX : n);
  };
  Kesh::DomParser::Elem children(options);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    const std::string text = utf8_text(child.data());
    switch (child.tag()) {
      case T::CTG_IMAGE_FORMAT:
        // The name is searched for within the text, so it may have other text around it; a value
        // without it selects 0.
        chart->set_jpeg(text.find("image-format-jpeg") != std::string::npos ? 1 : 0);
        break;
      case T::CTG_HEIGHT: chart->set_height(size(child)); break;
      case T::CTG_WIDTH: chart->set_width(size(child)); break;
      case T::CTG_QUALITY: chart->set_quality(size(child)); break;
      // These flags are on only for the exact text "true"; "True" or "1" turns them off.
      case T::CTG_COMPRESSION_OPTIMIZED: chart->set_compression_optimized(text == "true"); break;
      case T::CTG_IS_GREY_SCALED: chart->set_grey_scaled(text == "true"); break;
      case T::CTG_IS_INTERLACED: chart->set_interlaced(text == "true"); break;
      case T::CTG_IS_PROGRESSIVE: chart->set_progressive(text == "true"); break;
      default: break;
    }
  }
}

// The order matters: the definition comes first, the result set is built from it, and the filters
// and options then act on that result set. The query is not run here; xdr executes it after this
// returns.
void ExecuteQueryResp::parse_request(Item& item) {
  Kesh::DomParser parser(args_->take_request());
  // A request of another kind is refused at its root's start tag, before the rest of it is read.
  Kesh::DomParser::Elem root = parser.root(T::CTG_EXECUTE_QUERY);
  AdQueryDefPtr query;
  // A definition in the request is used before anything else; otherwise the query comes from the
  // state item, as the constructor took it, or from the bucket.
  if (args_->has_def()) {
    build_query_def(root.child(T::CTG_DEFINITION), query);
  } else if (args_->is_state_item()) {
    query = query_def_;
  } else {
    bucket_query_def(bucket_, query);
  }
  if (!query) {
    raise_internal_error(utext("No query definition"), nullptr);
  }
  // A query of fields has its columns mapped from the definition here. For declared SQL there are
  // no fields to map, so setup_columns() fills the mapping from the result set after execution.
  if (query->GetDeclaredSQL().empty()) {
    item.set_is_sql(false);
    setup_display_columns(item, query);
    if (query->GetNumFields() == 0) {
      raise_reason(REASON_BAD_REQUEST, catalogue(MSG_NO_DISPLAY_FIELDS));
    }
  } else {
    item.set_is_sql(true);
  }
  try {
    item.set_result_set(BuildResultSet(query));
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(
        catalogue(MSG_BUILD_RESULT_SET, Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
  }
  const AdResultSetPtr rs = item.result_set();
  rs->SetMaxMultiLineTextLength(LONG_TEXT_LIMIT);
  const AdEntityDef* primary = query->GetPrimaryEntity();
  // Rows of a family can belong to different member types, so the members' ids are kept by name
  // for family_dbid(); for a single record type, one id and one name serve all rows.
  if (primary->IsFamily()) {
    item.set_is_family(true);
    for (const AdEntityDef* member : primary->GetFamilyMembers()) {
      item.family_dbids()[member->GetName()] = to_ustring(member->GetDbId());
    }
  } else {
    item.set_record_type_dbid(to_ustring(primary->GetDbId()));
    item.set_record_type_name(from_om_text(primary->GetName()));
  }
  if (!root.opt_child(T::CTG_RETURN_AS_FILE).is_nil()) {
    item.set_return_as_file(true);
  }
  // Asking for the count alone implies the row count, so CTG_ENABLE_ROW_COUNT is not looked at
  // then. Counting is switched on here, before xdr executes the query and reads the count.
  if (!root.opt_child(T::CTG_COUNT_ONLY).is_nil()) {
    item.set_row_count_enabled(true);
    item.set_count_only(true);
    rs->EnableRecordCount();
  } else if (!root.opt_child(T::CTG_ENABLE_ROW_COUNT).is_nil()) {
    item.set_row_count_enabled(true);
    rs->EnableRecordCount();
  }
  // Rows are counted from 1, so a start row of 0 is refused. The end row is read only together
  // with a start row, and 0 there means no end. The range includes both ends: 5 to 5 is one row,
  // while 5 to 4 is refused.
  Kesh::DomParser::Elem start = root.opt_child(T::CTG_START_ROW);
  if (!start.is_nil()) {
    const unsigned long start_row = number_of(start, MSG_ILLEGAL_ROW);
    if (start_row == 0) {
      raise_reason(REASON_BAD_REQUEST,
                   catalogue(MSG_ILLEGAL_ROW, Kesh::UMessage::Arg(tag_text(start.tag()))));
    }
    item.set_start_row(static_cast<unsigned>(start_row));
    const unsigned long end_row = number_of(root.child(T::CTG_END_ROW), MSG_ILLEGAL_ROW);
    item.set_end_row(static_cast<unsigned>(end_row));
    if (end_row != 0 && end_row < start_row) {
      raise_reason(REASON_BAD_REQUEST, catalogue(MSG_END_BEFORE_START));
    }
  }
  Kesh::DomParser::Elem parameters = root.opt_child(T::CTG_PARAMETERS);
  if (!parameters.is_nil()) {
    apply_dynamic_filters(parameters, item);
  }
  Kesh::DomParser::Elem options = root.opt_child(T::CTG_RESULT_SET_OPTIONS);
  if (!options.is_nil()) {
    parse_result_set_options(options, item);
  }
  Kesh::DomParser::Elem chart = root.opt_child(T::CTG_CHART_OPTIONS);
  if (!chart.is_nil()) {
    parse_chart_options(chart, item);
  }
}

}  // namespace ZrRpc
