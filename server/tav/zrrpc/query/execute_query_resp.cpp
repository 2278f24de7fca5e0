// ExecuteQueryResp's reply half: the columns, the result header and the rows of each page, and the reply
// itself, which runs the query while it is encoded.
#include "server/tav/zrrpc/query/execute_query_resp.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/field_type_value_tag.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <malloc.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;
using Item = ExecuteQueryResp::ExecuteQueryStateItem;

constexpr int REASON_COLUMNS = 17;
constexpr int REASON_CONVERSION = 39;
constexpr int REASON_VALUE_COUNT = 57;
constexpr int MSG_PARAMETER_COUNT = 27;
constexpr int MSG_EXECUTE_FAILED = 85;
constexpr int MSG_COLUMN_MISMATCH = 156;

// From this feature level on, a column named locked_by is sent as text. Both setup_columns and
// write_rows test it, so that the column type in the header agrees with the value type in the
// rows.
constexpr int LOCKED_BY_FEATURE_LEVEL = 7;
// A run of rows that held this much makes its call hand the memory back to the system at its end.
constexpr size_t kTrimAfterRunBytes = 1 << 20;

// Column value kinds and plain value types of a row.
constexpr int VALUE_REFERENCE = 0;
constexpr int VALUE_PLAIN = 1;
// Sent when a column has no value and also for a reference whose text is 0; no value follows it.
constexpr int VALUE_NONE = 2;
// A value of each of these types travels as a string; the type only tells the reader how to take
// that string.
constexpr int PLAIN_INTEGER = 0;
constexpr int PLAIN_FLOAT = 1;
constexpr int PLAIN_DATE_TIME = 2;
constexpr int PLAIN_TEXT = 3;

const char kMethod[] = "ExecuteQueryResp::xdr";

Kesh::UMessage catalogue(int index, const Kesh::UMessage::Arg& a1 = Kesh::UMessage::Arg(),
                         const Kesh::UMessage::Arg& a2 = Kesh::UMessage::Arg()) {
  return Kesh::UMessage(zrrpc_catalogue, index, a1, a2);
}

// Ignores case for ASCII only. A character from 0x80 up becomes '?', so it cannot match the plain
// names the callers pass, such as dbid or locked_by.
bool same_no_case(const std::u16string& a, const char* b) {
  std::string lower;
  for (char16_t c : a) lower += static_cast<char>(c < 0x80 ? std::tolower(static_cast<int>(c)) : '?');
  std::string other(b);
  for (char& c : other) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == other;
}

// GetColumnValue's text of a column of a run of rows.
std::u16string utf16_text(const AdResultSet::Utf8Column& column) {
  return column.read == AdResultSet::Utf8Read::kUtf16Only ? std::u16string(column.utf16)
                                                          : om_text(utext(std::string(column.value)));
}

// For these field types write_rows sends the referenced record type's name with the value, and
// takes the text 0 as no value.
bool is_reference_type(int field_type) {
  return field_type == 5 || field_type == 6 || field_type == 7 || field_type == 10;
}

// An integer column flagged by locked_by_text is declared a short string to agree with the text
// write_rows sends for it. Kinds without a case are declared short strings too.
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

// The XDR routines want the address of a variable, so these helpers pass that of their own copy.
// That suits encoding only: a decoded value would be lost with the copy.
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
  // Only the registry's entry goes; the caller's pointer keeps the item alive until the caller
  // lets go of it.
  if (item && !item->oid().is_nil()) {
    remove_pointer_entry(item->oid());
  }
}

// Takes the place of the state handle when there is nothing to continue, so the client has no
// handle to call with again.
bool_t write_null_handle(XDR* xdrs) {
  StateItemPtr none;
  return xdr_state_handle(xdrs, &none);
}

}  // namespace

// ---- the reply

ExecuteQueryResp::ExecuteQueryResp(ExecuteQueryArgs* args) : args_(args) {
  // A continued call finds its query in the item behind its handle, so there is nothing to look
  // up. Otherwise the bucket or definition is taken here for parse_request() to use; a definition
  // in the request needs neither.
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

// Fills the types and names that write_result_header() sends. It needs an executed result set, and
// xdr runs it for continued pages as well, because their headers carry the columns again.
void ExecuteQueryResp::setup_columns(Item& item) {
  const AdResultSetPtr rs = item.result_set();
  const unsigned count = static_cast<unsigned>(rs->GetNumberOfColumns());
  if (item.is_sql()) {
    item.set_column_count(count);
    // SQL has no query fields to map to, so each result column is shown and stands for itself.
    // Slot 0 is unused here as well.
    item.column_positions().assign(count + 1, 0);
    item.column_shown().assign(count + 1, false);
    for (unsigned i = 1; i <= count; ++i) {
      item.column_positions()[i] = i;
      item.column_shown()[i] = true;
    }
  }
  // write_result_header() takes the number of columns from the size of column_types(), so the slot
  // for index 0 must stay. Hidden columns keep type 0 and an empty name, which keeps the header's
  // entries in step with the result set's column numbers.
  item.column_types().assign(count + 1, 0);
  item.column_names().assign(count + 1, std::u16string());
  const bool locked_by_text =
      rs->GetQueryDef()->GetSession()->GetSessionFeatureLevel() >= LOCKED_BY_FEATURE_LEVEL;
  // Bounded by both counts, since column_shown() was sized from the definition and the type
  // vectors from the executed result set. xdr refuses the query afterwards if a shown column lies
  // beyond the result set.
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

// Writes a fixed sequence: the row count flag and count, the limited flag, the soft and hard
// limits, then the column types and names, each list behind its length. The first write that fails
// ends it with 0.
bool_t ExecuteQueryResp::write_result_header(XDR* xdrs, Item& item, int num_rows, bool with_columns) {
  const AdResultSetPtr rs = item.result_set();
  if (!put_bool(xdrs, item.row_count_enabled())) {
    return 0;
  }
  if (item.row_count_enabled()) {
    if (!put_int(xdrs, num_rows)) {
      return 0;
    }
    // The count goes out once: with the flag cleared, the headers of later pages say that none
    // follows. Since count_only() is cleared too, xdr has to test it before calling this.
    item.set_row_count_enabled(false);
    item.set_count_only(false);
  }
  if (!put_bool(xdrs, rs->ResultIsLimited() != 0) ||
      !put_int(xdrs, rs->GetQueryLimit(AdResultSet::kSoftLimit)) ||
      !put_int(xdrs, rs->GetQueryLimit(AdResultSet::kHardLimit))) {
    return 0;
  }
  if (!with_columns) {
    // Two zero lengths stand for the empty type and name lists, so the layout is the same with and
    // without columns.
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

bool_t ExecuteQueryResp::write_rows(XDR* xdrs, Item& item, const AdResultSet::Utf8Rows& page, int rows,
                                    RecordColumns& found) {
  // Writes rows that are already in memory. The caller keeps found across the runs of a page, so
  // the id columns are looked for in the page's first row only. When this returns 1 the item
  // stands on the run's last row, not on the one after it.
  const AdResultSetPtr rs = item.result_set();
  const AdQueryDefPtr query = rs->GetQueryDef();
  const bool locked_by_text = query->GetSession()->GetSessionFeatureLevel() >= LOCKED_BY_FEATURE_LEVEL;
  unsigned& dbid_column = found.dbid_column;
  unsigned& id_column = found.id_column;
  bool& record_columns_found = found.found;
  bool& first_row = found.first_row;
  // The record type's name as references by names carry it; a family's rows name their own type.
  std::string type_utf8 = item.is_family() ? std::string() : utf8_text(item.record_type_name());
  const unsigned columns = static_cast<unsigned>(rs->GetNumberOfColumns());
  const auto utf8_read = [&page, columns](int row, unsigned c, std::string_view& utf8) {
    // Columns are counted from 1. An id column of 0, meaning not found, or a number past the
    // result set reads as no value, and the page is not indexed with it.
    if (c < 1 || c > columns) {
      return AdResultSet::Utf8Read::kNone;
    }
    // The columns of all rows lie in one array, row after row, with rows counted from 0: with 5
    // columns, column 3 of row 2 is at 2 * 5 + 3 - 1 = 12.
    const AdResultSet::Utf8Column& column = page.columns[static_cast<size_t>(row) * columns + c - 1];
    utf8 = column.value;
    return column.read;
  };
  for (int r = 0; r < rows; ++r) {
    const AdResultSet::Utf8Record& row_record = page.records[static_cast<size_t>(r)];
    // The id column's text as read for the row's values.
    bool id_read_as_utf8 = false;
    std::string_view id_utf8;
    // The true announces a row; xdr writes a false after the page's last one to end the list.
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
      // Finds the column that identifies the row's record. SQL goes by column label and settles on
      // the first one named DBID or ID. A query of fields is searched to its last column, so both
      // can be found, and the dbid is then preferred for the reference. That is why its
      // record_columns_found is set only at the end of the row.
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
      // The values of a row form a list of the same kind: true before each value and false after
      // the last.
      if (!put_bool(xdrs, true)) {
        return 0;
      }
      // Texts go out as SQLite holds them, in UTF-8, where that reads the same as the object model's
      // UTF-16; dates are reformatted, and only from UTF-16.
      const int kind = rs->GetColumnType(static_cast<int>(c));
      std::string_view utf8;
      const AdResultSet::Utf8Read read = utf8_read(r, c, utf8);
      const bool as_utf8 = read == AdResultSet::Utf8Read::kText && kind != AdResultSet::kDateTime;
      if (as_utf8 && c == id_column) {
        id_read_as_utf8 = true;
        id_utf8 = utf8;
      }
      const bool has_value = read != AdResultSet::Utf8Read::kNone;
      std::u16string text = has_value && !as_utf8
                                ? utf16_text(page.columns[static_cast<size_t>(r) * columns + c - 1])
                                : std::u16string();
      const auto put_value = [&] {
        return as_utf8 ? TavCommon::xdr_put_utf8_before_zero(xdrs, utf8.data(), utf8.size())
                       : put_string(xdrs, text);
      };
      // A reference of 0 points at no record, so it is sent like a missing value. In a plain
      // column 0 is an ordinary value and goes out as such.
      if (!has_value || (reference && (as_utf8 ? utf8 == "0" : text == u"0"))) {
        if (!put_enum(xdrs, VALUE_NONE)) {
          return 0;
        }
      } else if (reference) {
        // A field without a referenced record type sends an empty type name, and its value still
        // follows.
        const AdEntityDef* referenced = field->GetFieldPath()->GetFieldDef()->GetReferenceEntityDef();
        if (!put_enum(xdrs, VALUE_REFERENCE) || !put_enum(xdrs, MK_BY_NAMES) ||
            !put_string(xdrs, referenced ? referenced->GetName() : std::u16string()) || !put_value()) {
          return 0;
        }
      } else {
        int type = PLAIN_TEXT;
        switch (kind) {
          case AdResultSet::kInteger:
            type = locked_by_text && same_no_case(rs->GetColumnName(static_cast<int>(c)), "locked_by")
                       ? PLAIN_TEXT
                       : PLAIN_INTEGER;
            break;
          case AdResultSet::kDateTime: {
            type = PLAIN_DATE_TIME;
            AdDateTime moment;
            // A date that parses goes out in UTC in the form 2024-03-05T14:07:09Z; one that does
            // not is sent as read. put_value holds text by reference and dates never count as
            // as_utf8, so the reformatted text is what it sends.
            if (moment.ParseDateTime(text, 0)) {
              text = moment.FormatGMT("%Y-%m-%dT%H:%M:%SZ");
            }
            break;
          }
          case AdResultSet::kFloat: type = PLAIN_FLOAT; break;
          default: break;
        }
        if (!put_enum(xdrs, VALUE_PLAIN) || !put_enum(xdrs, type) || !put_value()) {
          return 0;
        }
      }
    }
    // Settled after the first row, when all columns have been seen; later rows and runs rely on
    // the result because first_row is cleared below.
    if (first_row && !item.is_sql()) {
      record_columns_found = dbid_column != 0 || id_column != 0;
    }
    first_row = false;
    // The false ends the row's values, and the flag after it says whether a record reference
    // follows.
    if (!put_bool(xdrs, false) || !put_bool(xdrs, record_columns_found)) {
      return 0;
    }
    if (record_columns_found) {
      // The reference goes out as the TargetResourceArg of its ids or names would encode it; the writers
      // spare making one per row.
      if (!put_enum(xdrs, RT_RECORD)) {
        return 0;
      }
      const std::u16string row_type = item.is_family() ? std::u16string(row_record.type) : std::u16string();
      bool_t sent = 0;
      if (dbid_column != 0) {
        const AdResultSet::Utf8Column& dbid =
            page.columns[static_cast<size_t>(r) * columns + dbid_column - 1];
        // The number is used only if the column had a value; a missing dbid is sent as 0.
        const long long record_dbid = dbid.read != AdResultSet::Utf8Read::kNone ? dbid.number : 0;
        const Kesh::UString type_dbid =
            item.is_family() ? item.family_dbid(row_type) : item.record_type_dbid();
        bool ok = true;
        const unsigned long type_id = to_ulong(type_dbid, ok);
        // family_dbid() gives an empty string for an unknown type. The empty() test keeps that
        // from being used as an id, whatever to_ulong() reports for it.
        if (ok && !type_dbid.empty()) {
          sent = TargetResourceArg::xdr_record_by_dbids(xdrs, static_cast<unsigned>(type_id),
                                                        static_cast<unsigned>(record_dbid));
        } else {
          // A row whose record type has no known id is named by its names, never by a wrong id.
          TargetResourceArg reference(
              RT_RECORD, from_om_text(item.is_family() ? row_type : query->GetPrimaryEntity()->GetName()),
              from_om_text(utf16_text(row_record.name)));
          sent = reference.xdr(xdrs);
        }
      } else {
        // For a family type_utf8 starts out empty and is set again for each row, since the next
        // row may be of another type.
        if (item.is_family()) {
          type_utf8 = utf8_text(from_om_text(row_type));
        }
        std::string_view name;
        const AdResultSet::Utf8Read id_read = utf8_read(r, id_column, name);
        if (!id_read_as_utf8 && id_read == AdResultSet::Utf8Read::kText) {
          id_read_as_utf8 = true;
          id_utf8 = name;
        }
        if (id_read_as_utf8) {
          sent = TargetResourceArg::xdr_record_by_names(xdrs, type_utf8, id_utf8);
        } else {
          // Reached when the id has no usable UTF-8 text. An id held only in UTF-16 is converted,
          // and one without a value gives a reference with an empty name.
          const std::u16string text =
              id_read == AdResultSet::Utf8Read::kUtf16Only
                  ? std::u16string(page.columns[static_cast<size_t>(r) * columns + id_column - 1].utf16)
                  : std::u16string();
          TargetResourceArg reference(RT_RECORD,
                                      item.is_family() ? from_om_text(row_type) : item.record_type_name(),
                                      from_om_text(text));
          sent = reference.xdr(xdrs);
        }
      }
      if (!sent) {
        return 0;
      }
    }
    // Steps between the rows of the run but not past the last: a run of 3 rows from row 11 leaves
    // the item on 13. xdr takes the next step itself, either for its next run or at the start of
    // the next call.
    if (r + 1 < rows) {
      item.next_row();
    }
  }
  return 1;
}

bool_t ExecuteQueryResp::xdr(XDR* xdrs) {
  // The reply is only ever encoded. Freeing succeeds with nothing to do, and decoding fails.
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  std::shared_ptr<Item> item;
  bool made_here = false;
  int status = 0;
  int num_rows = 0;
  // The row a continued call starts after, for a failure to leave the item as it was.
  unsigned continued_from = 0;
  // The page's rows are read in runs, each looking ahead onto the row after it, which tells whether rows
  // remain and where the next run starts; the first run is read whole before the reply is begun, so that a
  // store failure is a plain error reply and leaves the result set where it was for the next call, where
  // rows written as they were read would be cut short by the failure's reply. A page longer than a run reads
  // its later runs as it is written: one that fails ends the page there, its rows left for the next call. A
  // run holds at most kRunRows rows and about AdResultSet::kMaxRunBytes in memory.
  constexpr long kRunRows = 10 * AdResultSet::kMaxPageRows;
  // A call whose runs held much (large rows) hands what they took back to the system once it is over, after
  // the run below has gone: the worker's allocator arena would keep it from every other thread.
  struct TrimAfterLargeRuns {
    bool large = false;
    ~TrimAfterLargeRuns() {
      if (large) malloc_trim(0);
    }
  } trim;
  AdResultSet::Utf8Rows run;
  long left = -1;  // rows the page gives after the run; -1 before its first run
  bool rows_remain = false;
  // Expects the item to stand on the first row to read. The first call works out the page size,
  // which is the requested number but at least 1, cut at the end row: from row 8 with end row 10
  // and 50 rows requested it is 10 - 8 + 1 = 3. Later calls go on from left.
  const auto read_run = [&](AdResultSet& rs, bool move_first) {
    long rows = left;
    if (rows < 0) {
      rows = std::max(args_->request_num(), 1);
      if (item->end_row() != 0) {
        rows = std::min<long>(
            rows, static_cast<long>(item->end_row()) - static_cast<long>(item->current_row()) + 1);
      }
      rows = std::max<long>(rows, 1);
    }
    const int wanted = static_cast<int>(std::min(rows, kRunRows));
    // Tells whether the row after the run would still be wanted. From row 8 with wanted 3 and end
    // row 10, the run's last row is 8 + 3 - 1 = 10, so it is false, and rows_remain stays false
    // even if the query has more rows.
    const bool before_end =
        item->end_row() == 0 || item->current_row() + static_cast<unsigned>(wanted) - 1 < item->end_row();
    // A run cut at its bytes looks ahead too: the rest of the page starts on the row after it.
    const int read = rs.ReadRows(move_first, wanted, run, before_end);
    // Gathered over all runs of the call, because run describes only the latest one.
    trim.large = trim.large || run.held >= kTrimAfterRunBytes;
    rows_remain = run.more && before_end;
    // Counts the rows really read, as a run may stop short of wanted when it reaches its size
    // bound.
    left = rows - run.count;
    return read;
  };
  try {
    if (args_->is_returning()) {
      // A handle that is empty or leads to another kind of state item gives no Item, and the call
      // ends in an error reply.
      item = std::dynamic_pointer_cast<Item>(args_->state_handle());
      if (!item) {
        Kesh::TAVException error(40, Kesh::UMessage());
        return xdr_error_reply(kMethod, xdrs, &error);
      }
      // The query is not executed again. The item was left on the last row sent, so one step
      // brings it to the first row of this page; left is still -1, so the rows are read further
      // down.
      status = AdResultSet::kOnRow;
      continued_from = item->current_row();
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
      // Parameters that apply_dynamic_filters() passed over as surplus are refused here, before
      // the query is run.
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
        // A start row is only moved to here, and its rows are read further down, since left stays
        // -1. Without one, rows for the client are read at once, while a file or a chart just
        // steps onto the first row.
        if (item->start_row() != 0) {
          status = rs->MoveToRow(static_cast<int>(item->start_row()));
          item->set_current_row(item->start_row());
        } else {
          item->set_current_row(1);
          // Rows that follow are read with their first, in one statement.
          status = item->return_as_file() || item->chart() != nullptr ? rs->MoveNext() : read_run(*rs, true);
        }
      }
      // A chart whose query finds no rows is not treated as an empty result; it goes on to
      // send_chart().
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
      // The count alone was asked for, or there is no row to send. The reply still has its header,
      // with empty column lists, and a null handle ends the query, so the item is discarded.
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
    // Finds the last shown column. A hidden column beyond the result set does no harm, but for a
    // shown one write_rows would have no data, so the query is refused before any of the reply is
    // written.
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
    // True for a continued call and after MoveToRow(); a first call without a start row has read
    // its first run already.
    if (rows_follow && left < 0) {
      read_run(*rs, false);
    }
    if (!put_bool(xdrs, false) || !write_result_header(xdrs, *item, num_rows, true) ||
        !put_bool(xdrs, rows_follow)) {
      return 0;
    }
    if (item->return_as_file()) {
      // The item is handed over here and to send_chart(), so it may be null in the handlers below;
      // discard() and their own test allow for that.
      return return_as_file(xdrs, std::move(item));
    }
    if (item->chart() != nullptr) {
      return send_chart(xdrs, std::move(item));
    }
    RecordColumns record_columns;
    if (!write_rows(xdrs, *item, run, run.count, record_columns)) {
      return 0;
    }
    // A run may end early at its size bound: if 10 of 25 rows were read, left is 15. write_rows
    // left the item on row 10 of the page, so it steps on to the next row before the run is read.
    while (run.more && left > 0) {
      item->next_row();
      try {
        read_run(*rs, false);
      } catch (const PaMsgException&) {
        // Part of the reply is already written, so this failure cannot become an error reply.
        // Stepping back puts the item on the last row sent, and setting rows_remain makes sure the
        // client gets a handle to go on from there.
        item->set_current_row(item->current_row() - 1);
        rows_remain = true;
        break;
      }
      if (!write_rows(xdrs, *item, run, run.count, record_columns)) {
        return 0;
      }
    }
    if (!put_bool(xdrs, false)) {
      return 0;
    }
    // The item goes into the handle standing on the last row sent, which is where the next call
    // expects it. With no rows left it is discarded and the handle is null.
    if (rows_remain) {
      StateItemPtr handle = item;
      return xdr_state_handle(xdrs, &handle);
    }
    discard(item);
    return write_null_handle(xdrs);
  } catch (const Kesh::TAVException& e) {
    // An item made by this call is dropped, since the client gets no handle to it. An item from an
    // earlier call is kept and set back to the row it stood on before, so that the client can ask
    // for the same page again.
    if (made_here) {
      discard(item);
    } else if (item) {
      item->set_current_row(continued_from);
    }
    return xdr_error_reply(kMethod, xdrs, &e);
  } catch (const PaMsgException& e) {
    if (made_here) {
      discard(item);
    } else if (item) {
      item->set_current_row(continued_from);
    }
    // Errors of the object model are wrapped first, because the error reply is written from a
    // TAVException; the item is treated as in the handler above.
    ZRInternalErrorException error(
        catalogue(MSG_EXECUTE_FAILED, Kesh::UMessage::Arg(from_om_text(e.GetMessageText()))));
    return xdr_error_reply(kMethod, xdrs, &error);
  }
}

}  // namespace ZrRpc
