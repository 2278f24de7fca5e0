#include "server/tav/zrrpc/query/execute_query_resp.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/field_type_value_tag.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/display_fields_xml.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/query_filter_xml.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"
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

constexpr int REASON_COLUMNS = 17;
constexpr int REASON_BAD_DEFINITION = 35;
constexpr int REASON_CONVERSION = 39;
constexpr int REASON_VALUE_COUNT = 57;
constexpr int MSG_ILLEGAL_CONSTANT = 13;
constexpr int MSG_ILLEGAL_VARIABLE = 15;
constexpr int MSG_VALUE_COUNT = 18;
constexpr int MSG_BUILD_RESULT_SET = 23;
constexpr int MSG_ILLEGAL_ROW = 25;
constexpr int MSG_MULTIPLE_OPERATORS = 26;
constexpr int MSG_PARAMETER_COUNT = 27;
constexpr int MSG_EXECUTE_FAILED = 85;
constexpr int MSG_END_BEFORE_START = 100;
constexpr int MSG_ILLEGAL_VALUE = 114;
constexpr int MSG_NO_DISPLAY_FIELDS = 137;
constexpr int MSG_COLUMN_MISMATCH = 156;

constexpr int LONG_TEXT_LIMIT = 268;
constexpr int LOCKED_BY_FEATURE_LEVEL = 7;
constexpr int DATE_TIME_KIND = 5;

// Column value kinds and plain value types of a row.
constexpr int VALUE_REFERENCE = 0;
constexpr int VALUE_PLAIN = 1;
constexpr int VALUE_NONE = 2;
constexpr int PLAIN_INTEGER = 0;
constexpr int PLAIN_FLOAT = 1;
constexpr int PLAIN_DATE_TIME = 2;
constexpr int PLAIN_TEXT = 3;

const char kMethod[] = "ExecuteQueryResp::xdr";

Kesh::UMessage catalogue(int index, const Kesh::UMessage::Arg& a1 = Kesh::UMessage::Arg(),
                         const Kesh::UMessage::Arg& a2 = Kesh::UMessage::Arg()) {
  return Kesh::UMessage(zrrpc_catalogue, index, a1, a2);
}

bool same_no_case(const std::u16string& a, const char* b) {
  std::string lower;
  for (char16_t c : a) lower += static_cast<char>(c < 0x80 ? std::tolower(static_cast<int>(c)) : '?');
  std::string other(b);
  for (char& c : other) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == other;
}

// An unsigned decimal child, or a refusal naming the tag.
unsigned long number_of(const Kesh::DomParser::Elem& element, int message) {
  bool ok = true;
  const unsigned long value = to_ulong(element.data(), ok);
  if (!ok || value > UINT_MAX) {
    raise_reason(REASON_BAD_REQUEST, catalogue(message, Kesh::UMessage::Arg(tag_text(element.tag()))));
  }
  return value;
}

bool is_reference_type(int field_type) {
  return field_type == 5 || field_type == 6 || field_type == 7 || field_type == 10;
}

T::Id sql_column_tag(int kind, bool locked_by_text) {
  switch (kind) {
    case AdResultSet::kLongText: return T::CTG_MULTILINE_STRING;
    case AdResultSet::kBinary: return T::CTG_BINARY;
    case AdResultSet::kInteger: return locked_by_text ? T::CTG_SHORT_STRING : T::CTG_INT;
    case AdResultSet::kDateTime: return T::CTG_DATE_TIME;
    case AdResultSet::kFloat: return T::CTG_FLOAT;
    default: return T::CTG_SHORT_STRING;
  }
}

bool_t put_bool(XDR* xdrs, bool value) { return xdr_cpp_bool(xdrs, &value); }
bool_t put_int(XDR* xdrs, int value) { return xdr_int(xdrs, &value); }
bool_t put_enum(XDR* xdrs, int value) {
  enum_t e = value;
  return xdr_enum(xdrs, &e);
}
bool_t put_string(XDR* xdrs, const std::u16string& text) {
  Kesh::UString value = from_om_text(text);
  return xdr_ustring(xdrs, &value);
}

// Drops an item: out of the registry when it was registered there.
void discard(const std::shared_ptr<Item>& item) {
  if (item && !item->oid().is_nil()) {
    remove_pointer_entry(item->oid());
  }
}

bool_t write_null_handle(XDR* xdrs) {
  StateItemPtr none;
  return xdr_state_handle(xdrs, &none);
}

}  // namespace

// ---- the state item

ExecuteQueryResp::ExecuteQueryStateItem::ExecuteQueryStateItem(const Kesh::UString& client_time_zone)
    : client_time_zone_(client_time_zone) {}

ExecuteQueryResp::ExecuteQueryStateItem::~ExecuteQueryStateItem() = default;

Kesh::UString ExecuteQueryResp::ExecuteQueryStateItem::family_dbid(const std::u16string& name) const {
  auto found = family_dbids_.find(name);
  return found == family_dbids_.end() ? Kesh::UString() : found->second;
}

// ---- the reply

ExecuteQueryResp::ExecuteQueryResp(ExecuteQueryArgs* args) : args_(args) {
  if (args_->is_returning()) {
    return;
  }
  if (args_->is_state_item()) {
    QueryItemStateItem* item =
        checked_cast<QueryItemStateItem>(args_->state_item().get(), "QueryItemStateItem");
    bucket_ = item->bucket();
    query_def_ = item->query_def();
  } else if (!args_->has_def()) {
    bucket_ = args_->query_bucket();
  }
}

ExecuteQueryResp::~ExecuteQueryResp() = default;

void ExecuteQueryResp::build_query_def(const Kesh::DomParser::Elem& definition, AdQueryDefPtr& out) {
  LoginSession& login = args_->login_session();
  AdSessionPtr session = login.ad_session();
  if (session && session->IsDatabaseLocked()) {
    throw LockedDatabaseException();
  }
  if (definition.tag() != T::CTG_DEFINITION) {
    raise_reason(REASON_BAD_REQUEST, Kesh::UMessage());
  }
  Kesh::DomParser::Elem href = definition.child(T::CTG_PRIMARY_RECORD_TYPE).child(T::TEAM_HREF);
  std::unique_ptr<Kesh::Selector> selector;
  try {
    selector.reset(new Kesh::Selector(href.data()));
  } catch (const Kesh::TAVException& e) {
    throw Kesh::TAVException(REASON_BAD_REQUEST, e.message(), nullptr, &e, Kesh::TAVException::TAV_LOG_INFO);
  }
  std::unique_ptr<TargetResourceArg> target(selector_to_target(login, *selector));
  const AdEntityDef* record_type = target->cached_entity_def(session);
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
      try {
        out->SetDeclaredSQL(om_text(sql.data()));
      } catch (const PaMsgException& e) {
        raise_reason(REASON_BAD_REQUEST,
                     catalogue(65, Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
      }
    }
  } catch (const Kesh::TAVException& e) {
    if (e.tav_reason_code() != REASON_BAD_REQUEST) {
      throw;
    }
    throw Kesh::TAVException(REASON_BAD_DEFINITION, Kesh::UMessage(), nullptr, &e,
                             Kesh::TAVException::TAV_LOG_INFO);
  }
}

void ExecuteQueryResp::setup_display_columns(Item& item, const AdQueryDefPtr& query) {
  const unsigned count = static_cast<unsigned>(query->GetNumResultColumns());
  item.set_column_count(count);
  item.column_positions().assign(count + 1, 0);
  item.column_shown().assign(count + 1, false);
  for (int i = 1; i <= query->GetNumFields(); ++i) {
    const AdQueryFieldDef* field = query->GetField(i);
    if (field == nullptr || (!field->GetFieldPath() && !field->IsUniqueKey()) || !field->GetIsShown()) {
      continue;
    }
    const int p = query->GetResultPositionByField(field);
    if (p >= 1 && static_cast<unsigned>(p) <= count) {
      item.column_shown()[static_cast<size_t>(p)] = true;
      item.column_positions()[static_cast<size_t>(p)] = static_cast<unsigned>(i);
    }
  }
}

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

void ExecuteQueryResp::apply_dynamic_filters(const Kesh::DomParser::Elem& parameters, Item& item) {
  const AdResultSetPtr rs = item.result_set();
  Kesh::DomParser::Elem params(parameters);
  for (Kesh::DomParser::Elem param = params.next_child(); !param.is_nil(); param = params.next_child()) {
    if (param.tag() != T::CTG_PARAM) {
      continue;
    }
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
        if (date_time && (bytes == "[TODAY]" || bytes == "[TOMORROW]" || bytes == "[YESTERDAY]")) {
          add_variable(tag, bytes == "[TODAY]" ? 2 : bytes == "[TOMORROW]" ? 3 : 4);
        } else if (date_time) {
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
        if (operator_seen) {
          raise_reason(REASON_BAD_REQUEST, catalogue(MSG_MULTIPLE_OPERATORS, Kesh::UMessage::Arg(k - 1)));
        }
        operator_seen = true;
        rs->SetDynamicFilterCompOp(k, tag_to_comp_op(tag));
      }
    }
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
  item.set_chart(std::unique_ptr<ChartRenderer>(new ChartRenderer(args_->login_session().session())));
  ChartRenderer* chart = item.chart();
  const auto size = [](const Kesh::DomParser::Elem& e) {
    const unsigned long n = number_of(e, MSG_ILLEGAL_VALUE);
    return static_cast<int>(n > INT_MAX ? INT_MAX : n);
  };
  Kesh::DomParser::Elem children(options);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    const std::string text = utf8_text(child.data());
    switch (child.tag()) {
      case T::CTG_IMAGE_FORMAT:
        chart->set_jpeg(text.find("image-format-jpeg") != std::string::npos ? 1 : 0);
        break;
      case T::CTG_HEIGHT: chart->set_height(size(child)); break;
      case T::CTG_WIDTH: chart->set_width(size(child)); break;
      case T::CTG_QUALITY: chart->set_quality(size(child)); break;
      case T::CTG_COMPRESSION_OPTIMIZED: chart->set_compression_optimized(text == "true"); break;
      case T::CTG_IS_GREY_SCALED: chart->set_grey_scaled(text == "true"); break;
      case T::CTG_IS_INTERLACED: chart->set_interlaced(text == "true"); break;
      case T::CTG_IS_PROGRESSIVE: chart->set_progressive(text == "true"); break;
      default: break;
    }
  }
}

void ExecuteQueryResp::parse_request(Item& item) {
  Kesh::DomParser parser(utf8_text(args_->request()));
  Kesh::DomParser::Elem root = parser.root();
  AdQueryDefPtr query;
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
  if (!root.opt_child(T::CTG_COUNT_ONLY).is_nil()) {
    item.set_row_count_enabled(true);
    item.set_count_only(true);
    rs->EnableRecordCount();
  } else if (!root.opt_child(T::CTG_ENABLE_ROW_COUNT).is_nil()) {
    item.set_row_count_enabled(true);
    rs->EnableRecordCount();
  }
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

void ExecuteQueryResp::setup_columns(Item& item) {
  const AdResultSetPtr rs = item.result_set();
  const unsigned count = static_cast<unsigned>(rs->GetNumberOfColumns());
  if (item.is_sql()) {
    item.set_column_count(count);
    item.column_positions().assign(count + 1, 0);
    item.column_shown().assign(count + 1, false);
    for (unsigned i = 1; i <= count; ++i) {
      item.column_positions()[i] = i;
      item.column_shown()[i] = true;
    }
  }
  item.column_types().assign(count + 1, 0);
  item.column_names().assign(count + 1, std::u16string());
  const bool locked_by_text =
      rs->GetQueryDef()->GetSession()->GetSessionFeatureLevel() >= LOCKED_BY_FEATURE_LEVEL;
  for (unsigned j = 1; j <= count && j <= item.column_count(); ++j) {
    if (!item.column_shown()[j]) {
      continue;
    }
    item.column_names()[j] = rs->GetColumnLabel(static_cast<int>(j));
    const std::u16string name = rs->GetColumnName(static_cast<int>(j));
    const bool locked_by = locked_by_text && same_no_case(name, "locked_by");
    if (item.is_sql()) {
      item.column_types()[j] = sql_column_tag(rs->GetColumnType(static_cast<int>(j)), locked_by);
    } else {
      const AdQueryFieldDef* field =
          rs->GetQueryDef()->GetField(static_cast<int>(item.column_positions()[j]));
      item.column_types()[j] =
          field_column_tag(field ? field->GetFieldType() : 0, locked_by, same_no_case(name, "dbid"));
    }
  }
}

bool_t ExecuteQueryResp::write_result_header(XDR* xdrs, Item& item, int num_rows, bool with_columns) {
  const AdResultSetPtr rs = item.result_set();
  if (!put_bool(xdrs, item.row_count_enabled())) {
    return 0;
  }
  if (item.row_count_enabled()) {
    if (!put_int(xdrs, num_rows)) {
      return 0;
    }
    item.set_row_count_enabled(false);
    item.set_count_only(false);
  }
  if (!put_bool(xdrs, rs->ResultIsLimited() != 0) ||
      !put_int(xdrs, rs->GetQueryLimit(AdResultSet::kSoftLimit)) ||
      !put_int(xdrs, rs->GetQueryLimit(AdResultSet::kHardLimit))) {
    return 0;
  }
  if (!with_columns) {
    return put_int(xdrs, 0) && put_int(xdrs, 0);
  }
  const int n = static_cast<int>(item.column_types().size()) - 1;
  if (!put_int(xdrs, n)) {
    return 0;
  }
  for (int i = 1; i <= n; ++i) {
    if (!put_enum(xdrs, item.column_types()[static_cast<size_t>(i)])) {
      return 0;
    }
  }
  if (!put_int(xdrs, n)) {
    return 0;
  }
  for (int i = 1; i <= n; ++i) {
    if (!put_string(xdrs, item.column_names()[static_cast<size_t>(i)])) {
      return 0;
    }
  }
  return 1;
}

bool_t ExecuteQueryResp::write_rows(XDR* xdrs, Item& item, int* status) {
  const AdResultSetPtr rs = item.result_set();
  const AdQueryDefPtr query = rs->GetQueryDef();
  const bool locked_by_text = query->GetSession()->GetSessionFeatureLevel() >= LOCKED_BY_FEATURE_LEVEL;
  int written = 0;
  unsigned dbid_column = 0;
  unsigned id_column = 0;
  bool record_columns_found = false;
  bool first_row = true;
  while (*status == AdResultSet::kOnRow) {
    if (!put_bool(xdrs, true) || !put_int(xdrs, static_cast<int>(item.current_row()))) {
      return 0;
    }
    for (unsigned c = 1; c <= item.column_count(); ++c) {
      if (!item.column_shown()[c]) {
        continue;
      }
      const AdQueryFieldDef* field =
          item.is_sql() ? nullptr : query->GetField(static_cast<int>(item.column_positions()[c]));
      const int field_type = field ? field->GetFieldType() : 0;
      const bool reference = field != nullptr && is_reference_type(field_type);
      if (first_row && !record_columns_found) {
        const std::u16string& column_name = item.column_names()[c];
        const std::u16string rs_name = rs->GetColumnName(static_cast<int>(c));
        if (item.is_sql()) {
          if (same_no_case(column_name, "DBID")) {
            dbid_column = c;
            record_columns_found = true;
          } else if (same_no_case(column_name, "ID")) {
            id_column = c;
            record_columns_found = true;
          }
        } else if (field != nullptr) {
          const std::u16string path_name = field->GetName();
          if (field_type == 11 && same_no_case(path_name, "dbid") && same_no_case(rs_name, "dbid")) {
            dbid_column = c;
          } else if (field_type == 8 && same_no_case(path_name, "id")) {
            id_column = c;
          }
        }
      }
      std::u16string text;
      if (!put_bool(xdrs, true)) {
        return 0;
      }
      const bool has_value = rs->GetColumnValue(static_cast<int>(c), text);
      if (!has_value || (reference && text == u"0")) {
        if (!put_enum(xdrs, VALUE_NONE)) {
          return 0;
        }
      } else if (reference) {
        const AdEntityDef* referenced = field->GetFieldPath()->GetFieldDef()->GetReferenceEntityDef();
        if (!put_enum(xdrs, VALUE_REFERENCE) || !put_enum(xdrs, MK_BY_NAMES) ||
            !put_string(xdrs, referenced ? referenced->GetName() : std::u16string()) ||
            !put_string(xdrs, text)) {
          return 0;
        }
      } else {
        int type = PLAIN_TEXT;
        switch (rs->GetColumnType(static_cast<int>(c))) {
          case AdResultSet::kInteger:
            type = locked_by_text && same_no_case(rs->GetColumnName(static_cast<int>(c)), "locked_by")
                       ? PLAIN_TEXT
                       : PLAIN_INTEGER;
            break;
          case AdResultSet::kDateTime: {
            type = PLAIN_DATE_TIME;
            AdDateTime moment;
            if (moment.ParseDateTime(text, 0)) {
              text = moment.FormatGMT("%Y-%m-%dT%H:%M:%SZ");
            }
            break;
          }
          case AdResultSet::kFloat: type = PLAIN_FLOAT; break;
          default: break;
        }
        if (!put_enum(xdrs, VALUE_PLAIN) || !put_enum(xdrs, type) || !put_string(xdrs, text)) {
          return 0;
        }
      }
    }
    if (first_row && !item.is_sql()) {
      record_columns_found = dbid_column != 0 || id_column != 0;
    }
    first_row = false;
    if (!put_bool(xdrs, false) || !put_bool(xdrs, record_columns_found)) {
      return 0;
    }
    if (record_columns_found) {
      std::unique_ptr<TargetResourceArg> reference;
      const std::u16string row_type = item.is_family() ? rs->GetRowEntityDefName() : std::u16string();
      if (dbid_column != 0) {
        long long record_dbid = 0;
        rs->GetColumnValueAsInt(static_cast<int>(dbid_column), record_dbid);
        const Kesh::UString type_dbid =
            item.is_family() ? item.family_dbid(row_type) : item.record_type_dbid();
        bool ok = true;
        const unsigned long type_id = to_ulong(type_dbid, ok);
        if (ok && !type_dbid.empty()) {
          reference.reset(new TargetResourceArg(RT_RECORD, static_cast<unsigned>(type_id),
                                                static_cast<unsigned>(record_dbid)));
        } else {
          // A row whose record type has no known id is named by its names, never by a wrong id.
          reference.reset(new TargetResourceArg(RT_RECORD, from_om_text(rs->GetRowEntityDefName()),
                                                from_om_text(rs->GetRowDisplayName())));
        }
      } else {
        std::u16string name;
        rs->GetColumnValue(static_cast<int>(id_column), name);
        reference.reset(new TargetResourceArg(
            RT_RECORD, item.is_family() ? from_om_text(row_type) : item.record_type_name(),
            from_om_text(name)));
      }
      if (!put_enum(xdrs, RT_RECORD) || !reference->xdr(xdrs)) {
        return 0;
      }
    }
    ++written;
    if ((item.end_row() != 0 && item.current_row() >= item.end_row()) || written >= args_->request_num()) {
      break;
    }
    *status = rs->MoveNext();
    item.next_row();
  }
  return 1;
}

bool_t ExecuteQueryResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  std::shared_ptr<Item> item;
  bool made_here = false;
  int status = 0;
  int num_rows = 0;
  try {
    if (args_->is_returning()) {
      item = std::dynamic_pointer_cast<Item>(args_->state_handle());
      if (!item) {
        Kesh::TAVException error(40, Kesh::UMessage());
        return xdr_error_reply(kMethod, xdrs, &error);
      }
      status = AdResultSet::kOnRow;
      item->next_row();
    } else {
      made_here = true;
      item = std::make_shared<Item>(args_->login_session().client_time_zone());
      try {
        parse_request(*item);
      } catch (const PaMsgException& e) {
        throw ZRInternalErrorException(from_om_text(e.GetMessageText()), nullptr);
      }
      const AdResultSetPtr rs = item->result_set();
      if (item->param_count() > rs->GetRequiredParamCount()) {
        raise_reason(REASON_VALUE_COUNT,
                     catalogue(MSG_PARAMETER_COUNT, Kesh::UMessage::Arg(rs->GetRequiredParamCount()),
                               Kesh::UMessage::Arg(item->param_count())));
      }
      try {
        rs->Execute();
      } catch (const PaMsgException& e) {
        throw ZRInternalErrorException(
            catalogue(MSG_EXECUTE_FAILED, Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
      } catch (const Kesh::TAVException&) {
        throw;
      } catch (const std::exception&) {
        raise_reason(REASON_CONVERSION, catalogue(MSG_EXECUTE_FAILED));
      }
      const int rs_status = rs->GetExecutionStatus();
      if (item->row_count_enabled()) {
        num_rows = rs_status != 0 ? rs->GetRecordCount() : 0;
      }
      if (!item->count_only() && rs_status == 1) {
        if (item->start_row() != 0) {
          status = rs->MoveToRow(static_cast<int>(item->start_row()));
          item->set_current_row(item->start_row());
        } else {
          status = rs->MoveNext();
          item->set_current_row(1);
        }
      }
      const bool empty_chart = status == AdResultSet::kNoRow && item->chart() != nullptr;
      server_trace(
          1,
          "ExecuteQueryResp::xdr info: (num_rows:%d :: start_row:%d :: end_row:%d :: request_num:%d :: "
          "row_count:%s :: as_file:%s :: as_chart:%s :: count_only:%s :: rs_status:%d :: status:%d :: "
          "empty_chart:%s)",
          num_rows, static_cast<int>(item->start_row()), static_cast<int>(item->end_row()),
          args_->request_num(), item->row_count_enabled() ? "T" : "F", item->return_as_file() ? "T" : "F",
          item->chart() ? "T" : "F", item->count_only() ? "T" : "F", rs_status, status,
          empty_chart ? "T" : "F");
      if (item->count_only() || rs_status != 1 || (status != AdResultSet::kOnRow && !empty_chart)) {
        const bool rows_follow = !item->return_as_file() && item->chart() == nullptr;
        bool_t ok = put_bool(xdrs, false) && write_result_header(xdrs, *item, num_rows, false) &&
                    put_bool(xdrs, rows_follow) && put_bool(xdrs, false) && (rows_follow || put_int(xdrs, 0));
        discard(item);
        return ok && write_null_handle(xdrs);
      }
    }
    setup_columns(*item);
    const AdResultSetPtr rs = item->result_set();
    unsigned highest = 0;
    for (unsigned c = item->column_count(); c >= 1; --c) {
      if (item->column_shown()[c]) {
        highest = c;
        break;
      }
    }
    if (highest > static_cast<unsigned>(rs->GetNumberOfColumns())) {
      raise_reason(REASON_COLUMNS, catalogue(MSG_COLUMN_MISMATCH, Kesh::UMessage::Arg(item->column_count()),
                                             Kesh::UMessage::Arg(rs->GetNumberOfColumns())));
    }
    const bool rows_follow = !item->return_as_file() && item->chart() == nullptr;
    if (!put_bool(xdrs, false) || !write_result_header(xdrs, *item, num_rows, true) ||
        !put_bool(xdrs, rows_follow)) {
      return 0;
    }
    if (item->return_as_file()) {
      return return_as_file(xdrs, std::move(item));
    }
    if (item->chart() != nullptr) {
      return send_chart(xdrs, std::move(item));
    }
    if (!write_rows(xdrs, *item, &status) || !put_bool(xdrs, false)) {
      return 0;
    }
    status = rs->MoveNext();
    if (status == AdResultSet::kOnRow && (item->end_row() == 0 || item->current_row() < item->end_row())) {
      StateItemPtr handle = item;
      return xdr_state_handle(xdrs, &handle);
    }
    discard(item);
    return write_null_handle(xdrs);
  } catch (const Kesh::TAVException& e) {
    if (made_here) {
      discard(item);
    }
    return xdr_error_reply(kMethod, xdrs, &e);
  } catch (const PaMsgException& e) {
    if (made_here) {
      discard(item);
    }
    ZRInternalErrorException error(
        catalogue(MSG_EXECUTE_FAILED, Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
    return xdr_error_reply(kMethod, xdrs, &error);
  }
}

}  // namespace ZrRpc
