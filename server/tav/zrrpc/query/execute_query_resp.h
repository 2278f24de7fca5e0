// The reply of execute_query (procedure 7): the query runs while the reply is encoded, one page at a time.
//
// First call: the request document is parsed into a new ExecuteQueryStateItem (the query definition, the
// result set, the options, prompted values and chart settings), the result set is executed and the first
// page written. The cursor stays open in the item; while rows remain the page ends with the item's handle,
// and the client names it (is_returning) to get the next page. The call that writes the last page, a short
// reply or an error ends the item; delete_state drops an abandoned one.
//
// Reply layout (encode only): bool is-error FALSE; the header (bool row-count-present [int rows], bool
// result-is-limited, int soft limit, int hard limit, int n and n enum value-type tags, int n and n strings
// column names); bool rows-follow; rows (bool TRUE, int row number, per shown column bool TRUE and the value
// [enum kind: 0 reference (enum 1, string type, string text), 1 plain (enum value type, string text),
// 2 none], bool FALSE, bool has-record [the record reference: enum 32 and the target]); bool FALSE; then the
// state handle. Failures are written as bool TRUE and the exception in place of the data.
#ifndef ZRRPC_EXECUTE_QUERY_RESP_H
#define ZRRPC_EXECUTE_QUERY_RESP_H

#include "server/tav/zrrpc/query/chart_renderer.h"
#include "server/tav/zrrpc/state_item.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/keshxml/dom_parser.h"
#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class ExecuteQueryArgs;

class ExecuteQueryResp : public XdrObject {
 public:
  // One query execution between its pages.
  class ExecuteQueryStateItem : public StateItem {
   public:
    explicit ExecuteQueryStateItem(const Kesh::UString& client_time_zone);
    ~ExecuteQueryStateItem() override;

    bool is_family() const { return is_family_; }
    void set_is_family(bool v) { is_family_ = v; }
    const Kesh::UString& record_type_dbid() const { return record_type_dbid_; }
    void set_record_type_dbid(const Kesh::UString& v) { record_type_dbid_ = v; }
    const Kesh::UString& record_type_name() const { return record_type_name_; }
    void set_record_type_name(const Kesh::UString& v) { record_type_name_ = v; }
    int param_count() const { return param_count_; }
    // Counts one more prompted parameter and answers the new count.
    int next_param() { return ++param_count_; }
    bool row_count_enabled() const { return row_count_enabled_; }
    void set_row_count_enabled(bool v) { row_count_enabled_ = v; }
    bool count_only() const { return count_only_; }
    void set_count_only(bool v) { count_only_ = v; }
    unsigned start_row() const { return start_row_; }
    void set_start_row(unsigned v) { start_row_ = v; }
    unsigned end_row() const { return end_row_; }
    void set_end_row(unsigned v) { end_row_ = v; }
    unsigned current_row() const { return current_row_; }
    void set_current_row(unsigned v) { current_row_ = v; }
    unsigned next_row() { return ++current_row_; }
    std::map<std::u16string, Kesh::UString>& family_dbids() { return family_dbids_; }
    // The dbid text of a member record type; empty for another name.
    Kesh::UString family_dbid(const std::u16string& name) const;
    AdResultSetPtr result_set() const { return result_set_; }
    void set_result_set(const AdResultSetPtr& v) { result_set_ = v; }
    unsigned column_count() const { return column_count_; }
    void set_column_count(unsigned v) { column_count_ = v; }
    std::vector<unsigned>& column_positions() { return column_positions_; }
    std::vector<bool>& column_shown() { return column_shown_; }
    ChartRenderer* chart() const { return chart_.get(); }
    void set_chart(std::unique_ptr<ChartRenderer> chart) { chart_ = std::move(chart); }
    bool return_as_file() const { return return_as_file_; }
    void set_return_as_file(bool v) { return_as_file_ = v; }
    const Kesh::UString& delimiter() const { return delimiter_; }
    void set_delimiter(const Kesh::UString& v) { delimiter_ = v; }
    const Kesh::UString& file_options() const { return file_options_; }
    void set_file_options(const Kesh::UString& v) { file_options_ = v; }
    bool is_sql() const { return is_sql_; }
    void set_is_sql(bool v) { is_sql_ = v; }
    std::vector<int>& column_types() { return column_types_; }
    std::vector<std::u16string>& column_names() { return column_names_; }
    const Kesh::UString& client_time_zone() const { return client_time_zone_; }
    // A chart was asked for and no result file.
    bool is_chart() const { return chart_ != nullptr && !return_as_file_; }

   private:
    bool is_family_ = false;
    Kesh::UString record_type_dbid_;
    Kesh::UString record_type_name_;
    int param_count_ = 0;
    bool row_count_enabled_ = false;
    bool count_only_ = false;
    unsigned start_row_ = 0;
    unsigned end_row_ = 0;
    unsigned current_row_ = 0;
    std::map<std::u16string, Kesh::UString> family_dbids_;
    AdResultSetPtr result_set_;
    unsigned column_count_ = 0;
    std::vector<unsigned> column_positions_;
    std::vector<bool> column_shown_;
    std::unique_ptr<ChartRenderer> chart_;
    bool return_as_file_ = false;
    Kesh::UString delimiter_;
    Kesh::UString file_options_;
    bool is_sql_ = false;
    std::vector<int> column_types_;
    std::vector<std::u16string> column_names_;
    Kesh::UString client_time_zone_;
  };

  // Takes the stored query or the edited query the request names; the request outlives the reply.
  explicit ExecuteQueryResp(ExecuteQueryArgs* args);
  ~ExecuteQueryResp() override;

  // Encodes one page (see the layout above); 0 only when a write failed.
  bool_t xdr(XDR* xdrs) override;

  // Request parsing, called by xdr on the first call of a query; each raises Kesh::TAVException.
  void parse_request(ExecuteQueryStateItem& item);
  void build_query_def(const Kesh::DomParser::Elem& definition, AdQueryDefPtr& out);
  void setup_display_columns(ExecuteQueryStateItem& item, const AdQueryDefPtr& query);
  void parse_result_set_options(const Kesh::DomParser::Elem& options, ExecuteQueryStateItem& item);
  void apply_dynamic_filters(const Kesh::DomParser::Elem& parameters, ExecuteQueryStateItem& item);
  void parse_chart_options(const Kesh::DomParser::Elem& options, ExecuteQueryStateItem& item);
  // Fills the column types and names from the executed result set; on every page.
  void setup_columns(ExecuteQueryStateItem& item);

  // The reply tail of a query answered as a chart image or a result file (execute_query_outputs.cpp): after
  // the rows-follow flag, the file as a chunk stream of request_num bytes a chunk, then the null handle; or
  // bool TRUE and the exception when no file could be made. Each takes over the item and ends it, and
  // removes its temporary file, on every path. 0 only when a write failed.
  bool_t send_chart(XDR* xdrs, std::shared_ptr<ExecuteQueryStateItem> item);
  bool_t return_as_file(XDR* xdrs, std::shared_ptr<ExecuteQueryStateItem> item);

 private:
  bool_t write_result_header(XDR* xdrs, ExecuteQueryStateItem& item, int num_rows, bool with_columns);
  // The record columns (dbid, id) a page looks for on its first row, kept over its runs of rows.
  struct RecordColumns {
    bool first_row = true;
    bool found = false;
    unsigned dbid_column = 0;
    unsigned id_column = 0;
  };
  // Writes the first `rows` rows of a run, numbered from the item's current row on, which it leaves on the
  // last one.
  bool_t write_rows(XDR* xdrs, ExecuteQueryStateItem& item, const AdResultSet::Utf8Rows& run, int rows,
                    RecordColumns& found);

  ExecuteQueryArgs* args_;
  AdBucketPtr bucket_;
  AdQueryDefPtr query_def_;
};

}  // namespace ZrRpc

#endif
