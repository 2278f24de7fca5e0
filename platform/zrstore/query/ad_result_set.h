// The result set of a query definition: built over a copy of the definition, given run-time values for its
// prompted filters, executed over the user database, then read row by row.
//
// Declared SQL runs instead through the read-only guard of zrstore::DeclaredSql; its columns are those of
// the statement, their kinds those of the values of the first row.
//
// The statement is put together from fixed fragments for the definition's shape (one per display field,
// filter and sort key, chosen by field type); every field id and every value of the client is bound, so no
// text from outside ever becomes SQL. Records of types the user may not see are left out.
//
// Execute runs a sorted or grouped query's order once: the ids of its records in the query's order (a
// grouped query's records group after group), kept compact (CompactIds), and with them the count. Each page
// then reads its rows by their ids, so that a page costs its own rows whatever the sort and the number of
// records; a statement run again for the rows after the last one read would sort every record again for
// each page. A query in id order alone takes no ids: its pages seek the records' index after the last row
// read. Between calls a result set holds no statement, transaction or connection of the database, only its
// ids and the page of rows it read last: a statement kept open would slow every statement SQLite opens on
// that connection (it walks the open ones), and on a server it would hold a transaction (and with it
// VACUUM) or a connection. Each page sees the records as they are when it is read.
// A session holds at most ZRSTORE_MAX_OPEN_RESULT_SETS executed result sets at once (default 64), each with
// its ids and its page in memory; executing one more fails with zr_msg::kInvalidArgument until one of them
// is closed.
#ifndef ZRSTORE_AD_RESULT_SET_H
#define ZRSTORE_AD_RESULT_SET_H

#include "platform/zrstore/query/ad_query_def.h"
#include "platform/zrstore/query/compact_ids.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrstore {
class DeclaredSql;
class UserDatabase;
}  // namespace zrstore
namespace storecommon {
class StoreStmt;
}

class AdResultSet;
using AdResultSetPtr = std::shared_ptr<AdResultSet>;

class AdResultSet {
 public:
  // Column kinds.
  static constexpr int kShortText = 1;
  static constexpr int kLongText = 2;
  static constexpr int kBinary = 3;
  static constexpr int kInteger = 4;
  static constexpr int kDateTime = 5;
  static constexpr int kFloat = 6;
  // Query limit kinds.
  static constexpr int kHardLimit = 1;
  static constexpr int kSoftLimit = 2;
  // Cursor moves.
  static constexpr int kOnRow = 1;
  static constexpr int kNoRow = 2;

  // The statement of a result set as it is put together: its text and the values bound to it.
  struct Statement;
  // The most rows a page holds. A page holds as many rows as the caller reads at once (ReadRows, MoveToRow)
  // up to the most; read a row at a time, the first page holds kFirstPageRows and each next one twice the
  // one before, up to the most.
  static constexpr int kMaxPageRows = 1000;
  static constexpr int kFirstPageRows = 64;
  // The bytes a run of rows (ReadRows) holds before it ends: its rows' values, their UTF-16 texts and the
  // pages they lie in. The row that reaches it is the run's last.
  static constexpr size_t kMaxRunBytes = 8 << 20;

  explicit AdResultSet(AdQueryDefPtr query);
  ~AdResultSet();
  AdResultSet(const AdResultSet&) = delete;
  AdResultSet& operator=(const AdResultSet&) = delete;

  const AdQueryDefPtr& GetQueryDef() const { return query_; }

  // ---- options, before Execute
  // Long-text values are cut to this many characters; 0 keeps them whole.
  void SetMaxMultiLineTextLength(int length) { max_text_ = length; }
  void EnableRecordCount() { count_enabled_ = true; }
  // At most this many rows are read; 0 means the database's hard limit alone.
  void SetMaxResultSetRows(int rows) { max_rows_ = rows; }
  // The database's limit of the kind (kHardLimit, kSoftLimit); 0 for none.
  int GetQueryLimit(int kind) const;
  // Non-zero when a limit cut the result.
  int ResultIsLimited() const { return limited_ ? 1 : 0; }

  // ---- prompted filters, numbered from 1 in the order of the definition's tree
  int GetNumDynamicFilters() const { return static_cast<int>(prompted_.size()); }
  int GetRequiredParamCount() const { return GetNumDynamicFilters(); }
  // Null outside 1..count.
  AdFieldFilter* GetDynamicFilter(int number) const;
  void SetDynamicFilterCompOp(int number, int comp_op);
  void AddDynamicFilterValue(int number, const std::u16string& value);
  void AddDynamicFilterVariable(int number, int variable);

  // ---- execution and the cursor
  // Runs the query; PaMsgException on failure. Then the execution status is 1.
  void Execute();
  int GetExecutionStatus() const { return executed_ ? 1 : 0; }
  // The number of rows of the result (after the limit).
  int GetRecordCount() const { return count_; }
  // Moves to row `row` (from 1): kOnRow, or kNoRow past the end.
  int MoveToRow(int row);
  int MoveNext();

  int GetNumberOfColumns() const { return static_cast<int>(columns_.size()); }
  // kShortText .. kFloat of result column `column` (from 1).
  int GetColumnType(int column) const;
  std::u16string GetColumnLabel(int column) const;
  std::u16string GetColumnName(int column) const;
  // The value of the current row's column as text; false when it has none.
  bool GetColumnValue(int column, std::u16string& value) const;
  bool GetColumnValueAsInt(int column, long long& value) const;
  // The text GetColumnValue reads, in UTF-8 (U+0000 included), for readers that write UTF-8: kText with the
  // bytes in `value`, valid until the cursor moves; kNone when the column has no value; kUtf16Only when
  // only GetColumnValue reads it faithfully (stored bytes that are not well-formed UTF-8, a long text cut
  // inside a character of two UTF-16 units, the rows of declared SQL).
  enum class Utf8Read { kNone, kText, kUtf16Only };
  Utf8Read GetColumnValueUtf8(int column, std::string_view& value) const;
  // One column of a row as GetColumnValueUtf8 reads it; in a run of rows (ReadRows) also as GetColumnValue
  // and GetColumnValueAsInt read it.
  struct Utf8Column {
    Utf8Read read = Utf8Read::kNone;
    std::string_view value;
    std::u16string_view utf16;  // ReadRows: GetColumnValue's text where `read` is kUtf16Only
    long long number = 0;       // ReadRows: GetColumnValueAsInt's number where the column has a value
  };
  // Every column of the current row as GetColumnValueUtf8 reads it, column c in `row[c - 1]`, in one entry
  // of the model instead of one a column: a page of rows then takes the store lock once a row.
  void GetRowValuesUtf8(std::vector<Utf8Column>& row) const;
  // MoveNext, and on a row its columns as GetRowValuesUtf8 reads them, in the same entry.
  int MoveNext(std::vector<Utf8Column>& row);
  // The record of a row of a run: GetRowDbId, for a family's rows GetRowEntityDefName, and GetRowDisplayName
  // as a column reads (not for declared SQL).
  struct Utf8Record {
    int dbid = 0;
    std::u16string_view type;
    Utf8Column name;
  };
  // A run of rows as GetRowValuesUtf8 reads each, their texts held with them so that they outlive the
  // cursor's moves: row r's column c is `columns[r * GetNumberOfColumns() + c - 1]`, its record `records[r]`.
  struct Utf8Rows {
    std::vector<Utf8Column> columns;
    std::vector<Utf8Record> records;
    std::vector<std::shared_ptr<const void>> pages;  // the pages the UTF-8 texts are in
    std::vector<std::u16string> texts16;             // the UTF-16 texts, in blocks that never move
    int count = 0;
    size_t held = 0;    // what the run holds, as kMaxRunBytes counts it
    bool cut = false;   // the run ended at kMaxRunBytes, before `most` rows
    bool more = false;  // the cursor is on a row after the run (look_ahead, or a run cut)
  };
  // Reads up to `most` rows from the current one on (from the next one when `move_first`) in one entry of
  // the model, so that a page of rows takes the store lock once instead of once a row, and reads them whole
  // or not at all: when the store fails on the way the cursor stays where it was, and the next call reads
  // the same rows (declared SQL excepted, whose rows live on its connection). A run ends early, `cut`, with
  // the row whose bytes bring what it holds to kMaxRunBytes; a row of declared SQL larger than
  // DeclaredSql::kMaxRowBytes is refused (PaMsgException). The cursor stays on the last row read, or past
  // the end when the run reached it; with `look_ahead`, and after a run cut short, it then moves on to the
  // row after the run, whose values are not taken (nor checked): `more` says whether there is one, and the
  // next run starts on it. kOnRow when a row was read, else kNoRow.
  int ReadRows(bool move_first, int most, Utf8Rows& rows, bool look_ahead = false);
  // The record type of the current row.
  std::u16string GetRowEntityDefName() const;
  int GetRowDbId() const;
  // The display name (id) of the current row's record.
  std::u16string GetRowDisplayName() const;

  // ---- the whole result as a text file (ad_result_set_file.cpp)
  // Writes a header line of the shown columns' labels, then one line per row from the first, the values
  // joined by `delimiter` (a tab when empty). A value holding the delimiter, a double quote, a carriage
  // return or a line feed is written inside double quotes with its double quotes doubled. Lines end with a
  // line feed; the text is UTF-8. `options` is accepted and not interpreted. Leaves the cursor past the
  // last row. Throws PaMsgException (zr_msg::kStoreFailure) when the file cannot be written.
  void WriteToFile(const std::u16string& path, const std::u16string& delimiter,
                   const std::u16string& options);

 private:
  struct Column {
    std::u16string name;
    std::u16string label;
    int kind;
  };
  // A value of a row of the page, as the readers ask for it; its texts are in the page's.
  struct Cell {
    bool null = true;
    bool utf16_only = false;   // the bytes are not the text GetColumnValue reads: the UTF-16 text is that one
    bool text_number = false;  // a text, whose number is read from it when asked for
    long long number = 0;
    size_t at = 0;  // the text as the database gives it
    size_t size = 0;
    size_t at16 = 0;
    size_t size16 = 0;
  };
  // A sort key: a column of the statement (from 0, the record's id), going down or up.
  struct SortKey {
    int column;
    bool descending;
  };
  // Rows of the result read from the database. An entry is a row of the result as Execute ordered it
  // (from 0): a record, or a group of records.
  struct Page {
    std::vector<Cell> cells;  // the rows one after the other
    std::string texts;        // the cells' texts, back to back
    std::u16string texts16;
    std::vector<int> entries;  // each row's entry; a record deleted or changed out of the query since
                               // Execute leaves its entry without a row
    int first = 0;             // the first entry the page covers
    int end = 0;               // the entry after the last one
    int rows() const { return static_cast<int>(entries.size()); }
    size_t bytes() const {
      return sizeof(Page) + cells.capacity() * sizeof(Cell) + texts.capacity() +
             texts16.capacity() * sizeof(char16_t) + entries.capacity() * sizeof(int);
    }
  };
  // Where the cursor is. A run of rows moves a copy and takes it only once every row is read.
  struct Cursor {
    std::shared_ptr<const Page> page;
    int page_row = -1;   // the row of the page under the cursor
    int next_entry = 0;  // where the next page starts when there is no page (a move to a row)
    int row = 0;         // the row under the cursor (its entry + 1), 0 before the first
    bool on_row = false;
    bool at_end = false;
    int next_page_rows = kFirstPageRows;
  };
  // What a statement gives: the query's rows, or each record's id and the value it groups by; of which
  // records: all the query's, all those after an id that the caller adds with the order and the page's
  // rows, those of the list of ids `ids` (bound as one text), or the one whose id is p.id of the statement
  // around it (BuildEachId).
  enum class Select { kRows, kGroupValues };
  enum class Records { kAll, kAfterId, kListed, kEach };
  void BuildStatement(Statement& statement, Select select, Records records = Records::kAll,
                      const std::string* ids = nullptr) const;
  // On the server: the query's rows of the records of the list of ids `ids`, looked up one by one.
  void BuildEachId(Statement& statement, const std::string& ids) const;
  std::vector<SortKey> SortKeys() const;
  // The query's rows of the records whose ids run from `first` to `last`, walked in the records' index.
  void BuildRange(Statement& statement, long long first, long long last) const;
  // The query's rows of at most `limit` records after the id `after`, in id order.
  void BuildAfterId(Statement& statement, long long after, int limit) const;
  // The statement of the query's order: column `column` of its rows in the query's order, at most `limit`
  // (0: all).
  void BuildOrder(Statement& statement, int column, int limit) const;
  // Takes the query's order into ids_ (and group_ends_); the number of entries.
  int TakeOrder(int limit);
  // Reads the rows of `count` entries from `first` on (the page of what they are now), in their order; in
  // id order the `count` rows after the last row of `before` (from the first without it).
  std::shared_ptr<const Page> FetchPage(int first, int count, const Page* before) const;
  // The most rows the result gives (the hard limit or the row limit, the lower); 0 for no limit.
  int RowLimit() const;
  // Moves `cursor` to the next row, reading the next page when it is past its page's rows; `wanted` rows
  // are about to be read (0: one at a time). Throws before it changes anything.
  bool Advance(Cursor& cursor, int wanted) const;
  // Moves `cursor` to the next row: Advance, or the declared statement's next row.
  bool StepCursor(Cursor& cursor, int wanted);
  // Column `index` (from 0, the record's id, type and name included) of the cursor's row.
  const Cell& cell(const Cursor& cursor, int index) const;
  // The cell's bytes as the database gives them, and the text GetColumnValue reads.
  static std::string_view bytes_of(const Cursor& cursor, const Cell& cell);
  static std::u16string text_of(const Cursor& cursor, const Cell& cell);
  // GetColumnValueAsInt's number of the cell.
  static long long number_of(const Cursor& cursor, const Cell& cell);
  // GetColumnValue of the cursor's row, but for declared SQL.
  bool ValueText(const Cursor& cursor, int column, std::u16string& value) const;
  Utf8Read ReadUtf8(const Cursor& cursor, int column, std::string_view& value) const;
  // Execute's body once the result set is counted in its session's open ones.
  void ExecuteCounted();
  void CheckExecuted() const;
  // MoveNext for callers already inside an entry; `wanted` rows are about to be read (0: one at a time).
  int Step(int wanted = 0);

  AdQueryDefPtr query_;
  std::vector<AdFieldFilter*> prompted_;
  std::vector<Column> columns_;
  int max_text_ = 0;
  int max_rows_ = 0;
  bool count_enabled_ = false;
  bool executed_ = false;
  bool limited_ = false;
  int count_ = 0;
  std::shared_ptr<zrstore::UserDatabase> userdb_;
  // The session's count of open result sets, while this one is counted in it.
  std::shared_ptr<std::atomic<int>> counted_;
  // The records of the result in its order, from Execute; for a grouped query the end of each group among
  // them (its last record's place + 1).
  zrstore::CompactIds ids_;
  zrstore::CompactIds group_ends_;
  bool grouped_ = false;
  // The position (from 1) of the first field the query groups by; 0 when none is.
  int group_position_ = 0;
  // Sorted by the record's id alone: no ids are taken, each page seeks the records' index after the last row
  // read (the count only when asked for).
  bool by_id_ = false;
  Cursor cursor_;
  // The guarded statement of declared SQL, in place of the pages.
  std::unique_ptr<zrstore::DeclaredSql> declared_;
};

// A result set over a deep copy of the definition, so that prompted values never reach the definition.
AdResultSetPtr BuildResultSet(const AdQueryDefPtr& query);

#endif  // ZRSTORE_AD_RESULT_SET_H
