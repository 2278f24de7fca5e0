// AdResultSet's pages and cursor: each page's rows read by the ids Execute took (or after the last row read,
// in id order), and the rows' values as the readers ask for them.
#include "platform/zrstore/query/ad_result_set_sql.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/query/declared_sql.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using storecommon::StoreStmt;
using zrstore::result_sql::kFirstFieldColumn;

namespace {

// The fewest of a page's records read as a range of their own (a statement of its own) while others are
// looked up by id: fewer are looked up with the others.
constexpr size_t kMinRangeRows = 32;

// How many leading bytes of SQLite's UTF-8 text `bytes` hold its first `max_units` UTF-16 units (all of it
// when max_units is 0); npos when SQLite's UTF-16 reading of the bytes, cut to that many units, would not
// come back as exactly those bytes: bytes that are not well-formed UTF-8, U+FFFE and U+FFFF (read as
// U+FFFD), a continuation byte right after the cut (SQLite's reader would join it to the character before)
// and a cut inside a character of two units.
size_t utf8_cut(std::string_view text, size_t max_units) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const size_t limit = max_units == 0 ? SIZE_MAX : max_units;
  size_t i = 0;
  size_t units = 0;
  while (i < n) {
    if (units == limit) return (b[i] & 0xC0) == 0x80 ? std::string_view::npos : i;
    if (i + 8 <= n && limit - units >= 8) {
      std::uint64_t word;
      std::memcpy(&word, b + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        units += 8;
        continue;
      }
    }
    const unsigned lead = b[i];
    if (lead < 0x80) {
      ++i;
      ++units;
      continue;
    }
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong form
      if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong form
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return std::string_view::npos;
    }
    if (n - i < length || b[i + 1] < low || b[i + 1] > high) return std::string_view::npos;
    for (size_t k = 2; k < length; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return std::string_view::npos;
    if (lead == 0xEF && b[i + 1] == 0xBF && (b[i + 2] & 0xFE) == 0xBE) return std::string_view::npos;
    const size_t width = length == 4 ? 2 : 1;
    if (limit - units < width) return std::string_view::npos;
    i += length;
    units += width;
  }
  return n;
}

}  // namespace

std::shared_ptr<const AdResultSet::Page> AdResultSet::FetchPage(int first, int count,
                                                                const Page* before) const {
  auto page = std::make_shared<Page>();
  page->first = first;
  page->end = by_id_ ? first : std::min(first + count, count_);
  // The records of the page's entries with the entry each belongs to, by id.
  std::vector<long long> ids;
  std::vector<std::pair<long long, int>> entry_of;
  if (by_id_) {
    // As many rows as the page takes after the last one read, no more than a limit leaves.
    const int limit = RowLimit();
    if (limit > 0) count = std::min(count, limit - first);
    if (count <= 0) return page;
  } else if (!grouped_) {
    ids_.read(static_cast<size_t>(first), static_cast<size_t>(page->end - first), ids);
    for (size_t i = 0; i < ids.size(); ++i) entry_of.emplace_back(ids[i], first + static_cast<int>(i));
  } else {
    std::vector<long long> ends;
    const int from = first > 0 ? first - 1 : 0;
    group_ends_.read(static_cast<size_t>(from), static_cast<size_t>(page->end - from), ends);
    long long start = first > 0 && !ends.empty() ? ends.front() : 0;
    const size_t skip = first > 0 ? 1 : 0;
    const long long stop = ends.size() > skip ? ends.back() : start;
    ids_.read(static_cast<size_t>(start), static_cast<size_t>(stop - start), ids);
    const long long base = start;
    for (size_t g = skip; g < ends.size(); ++g) {
      for (long long i = start; i < ends[g]; ++i)
        entry_of.emplace_back(ids[static_cast<size_t>(i - base)], first + static_cast<int>(g - skip));
      start = ends[g];
    }
  }
  if (!std::is_sorted(entry_of.begin(), entry_of.end())) std::sort(entry_of.begin(), entry_of.end());
  const bool pg = userdb_->db().is_pg();
  // The statements that read the page: in id order, the records after the last row read; else the largest
  // run of the page's records whose ids lie close together, read as a range of the records' index, which the
  // database walks where it would look each id up (the records of the range that are not the page's are
  // passed over), and the others looked up by their ids.
  std::vector<Statement> statements;
  // In id order on the server, the end of the page's range when it reads one.
  long long window_last = LLONG_MIN;
  if (by_id_) {
    // The records after the last one read, in their index (the first page's after the least id).
    long long after = LLONG_MIN;
    if (before != nullptr && before->rows() > 0) {
      after = before
                  ->cells[static_cast<size_t>(before->rows() - 1) *
                          static_cast<size_t>(GetNumberOfColumns() + kFirstFieldColumn)]
                  .number;
    }
    statements.emplace_back();
    if (pg && after != LLONG_MIN && after != LLONG_MAX) {
      // On the server the ids of twice the page's rows after the last one read are one range, which its
      // fields' joins are bounded by: it merges the values of those records alone with them. The rows the
      // range does not hold come after it (remainder below).
      window_last = after < LLONG_MAX - 2LL * count ? after + 2LL * count : LLONG_MAX;
      BuildRange(statements.back(), after + 1, window_last);
      statements.back().text(" ORDER BY e.id LIMIT ").number(count);
    } else {
      BuildAfterId(statements.back(), after, count);
    }
  } else {
    // [run_from, run_to) of the entries by id: the whole page when its ids' span is below twice their
    // number, else the longest run of them found so, from the least id up.
    size_t run_from = 0, run_to = 0;
    if (!grouped_ && !entry_of.empty() &&
        entry_of.back().first - entry_of.front().first < 2 * static_cast<long long>(entry_of.size())) {
      run_to = entry_of.size();
    } else if (!grouped_) {
      for (size_t from = 0, to = 0; to < entry_of.size(); ++to) {
        while (entry_of[to].first - entry_of[from].first >= 2 * static_cast<long long>(to - from + 1)) ++from;
        if (to + 1 - from > run_to - run_from) {
          run_from = from;
          run_to = to + 1;
        }
      }
      if (run_to - run_from < kMinRangeRows && run_to - run_from < entry_of.size()) run_from = run_to = 0;
    }
    if (run_to > run_from) {
      statements.emplace_back();
      BuildRange(statements.back(), entry_of[run_from].first, entry_of[run_to - 1].first);
    }
    // Aggregates without a grouping column make their one row of no records too.
    if (grouped_ || run_to - run_from < entry_of.size()) {
      std::string list;
      list.reserve((entry_of.size() - (run_to - run_from)) * 8 + 2);
      list += pg ? '{' : '[';
      bool first_id = true;
      for (size_t i = 0; i < entry_of.size(); ++i) {
        if (i >= run_from && i < run_to) continue;
        char digits[24];
        const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, entry_of[i].first);
        if (!first_id) list += ',';
        list.append(digits, written.ptr);
        first_id = false;
      }
      list += pg ? '}' : ']';
      statements.emplace_back();
      if (pg && !grouped_) {
        BuildEachId(statements.back(), list);
      } else {
        BuildStatement(statements.back(), Select::kRows, Records::kListed, &list);
      }
    }
  }
  const int width = GetNumberOfColumns() + kFirstFieldColumn;
  // The rows as the statements give them, then in their entries' order.
  const size_t expected = by_id_ ? static_cast<size_t>(count) : ids.size();
  std::vector<Cell> cells;
  cells.reserve(expected * static_cast<size_t>(width));
  std::vector<std::pair<int, int>> rows;  // entry, row as given
  rows.reserve(expected);
  std::vector<long long> row_ids;  // in id order, the ids of the rows as given
  for (size_t k = 0; k < statements.size(); ++k) {
    Statement& statement = statements[k];
    statement.open(userdb_->db());
    StoreStmt& stmt = *statement.stmt;
    while (stmt.step()) {
      int entry = first;
      if (by_id_) row_ids.push_back(stmt.int64(0));
      if (!by_id_ && !stmt.is_null(0)) {
        const long long id = stmt.int64(0);
        const auto at = std::lower_bound(entry_of.begin(), entry_of.end(), std::make_pair(id, INT_MIN));
        if (at != entry_of.end() && at->first == id) {
          entry = at->second;
        } else if (!grouped_) {
          continue;
        }
      }
      // Aggregates without a grouping column make one row, whatever its records.
      rows.emplace_back(entry, static_cast<int>(rows.size()));
      for (int c = 0; c < width; ++c) {
        cells.emplace_back();
        Cell& cell = cells.back();
        const int type = stmt.type(c);
        cell.null = type == SQLITE_NULL;
        if (cell.null) continue;
        // A text's number is read from it when asked for (number_of).
        cell.number = type == SQLITE_TEXT ? 0 : stmt.int64(c);
        cell.text_number = type == SQLITE_TEXT;
        // The record's id is only a number.
        if (c == 0) continue;
        // The text as stored first: a text read as UTF-16 first may come back as other bytes.
        std::string_view text;
        stmt.utf8_view(c, text);
        cell.at = page->texts.size();
        cell.size = text.size();
        page->texts.append(text.data(), text.size());
        // Bytes whose UTF-16 reading does not give them back: GetColumnValue reads the database's own.
        if (utf8_cut(text, 0) == std::string_view::npos) {
          const std::u16string utf16 = stmt.text(c);
          cell.utf16_only = true;
          cell.at16 = page->texts16.size();
          cell.size16 = utf16.size();
          page->texts16 += utf16;
        }
      }
    }
    // Each statement's own: a page's statements do not stay open side by side.
    statement.stmt.reset();
    if (k == 0 && window_last != LLONG_MIN && rows.size() < static_cast<size_t>(count) &&
        window_last < LLONG_MAX) {
      // The range held fewer rows than the page takes: the others are those after it, read as the records of
      // a query look them up one by one.
      statements.emplace_back();
      BuildAfterId(statements.back(), window_last, count - static_cast<int>(rows.size()));
    }
  }
  if (by_id_) {
    // In id order the rows' entries follow their ids.
    std::vector<int> order(rows.size());
    for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return row_ids[static_cast<size_t>(a)] < row_ids[static_cast<size_t>(b)];
    });
    for (size_t k = 0; k < order.size(); ++k)
      rows[static_cast<size_t>(order[k])].first = first + static_cast<int>(k);
    page->end = first + static_cast<int>(rows.size());
  }
  for (const auto& row : rows) page->entries.push_back(row.first);
  // Records looked up by their ids come in the ids' order when that is the order of the ids themselves.
  if (std::is_sorted(page->entries.begin(), page->entries.end())) {
    page->cells = std::move(cells);
    return page;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first;
  });
  page->cells.reserve(cells.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    page->entries[r] = rows[r].first;
    for (int c = 0; c < width; ++c)
      page->cells.push_back(cells[static_cast<size_t>(rows[r].second * width + c)]);
  }
  return page;
}

bool AdResultSet::Advance(Cursor& cursor, int wanted) const {
  if (cursor.at_end) return false;
  if (cursor.page && cursor.page_row + 1 < cursor.page->rows()) {
    ++cursor.page_row;
  } else {
    const int rows = wanted > 0 ? std::min(wanted, kMaxPageRows) : cursor.next_page_rows;
    int next = cursor.page ? cursor.page->end : cursor.next_entry;
    std::shared_ptr<const Page> page;
    if (by_id_) {
      page = FetchPage(next, rows, cursor.page.get());
    } else {
      // Past entries whose records went since Execute.
      while (next < count_ && !(page && page->rows() > 0)) {
        page = FetchPage(next, rows, nullptr);
        next = page->end;
      }
    }
    if (wanted <= 0) cursor.next_page_rows = std::min(cursor.next_page_rows * 2, kMaxPageRows);
    if (!page || page->rows() == 0) {
      cursor.on_row = false;
      cursor.at_end = true;
      return false;
    }
    cursor.page = std::move(page);
    cursor.page_row = 0;
  }
  cursor.row = cursor.page->entries[static_cast<size_t>(cursor.page_row)] + 1;
  cursor.on_row = true;
  return true;
}

int AdResultSet::MoveNext() {
  return zrstore::ad_read_entry([&] { return Step(); });
}

int AdResultSet::MoveNext(std::vector<Utf8Column>& row) {
  return zrstore::ad_read_entry([&] {
    const int status = Step();
    GetRowValuesUtf8(row);
    return status;
  });
}

int AdResultSet::ReadRows(bool move_first, int most, Utf8Rows& rows, bool look_ahead) {
  return zrstore::ad_read_entry([&] {
    CheckExecuted();
    rows.columns.clear();
    rows.records.clear();
    rows.pages.clear();
    rows.texts16.clear();
    rows.count = 0;
    rows.more = false;
    rows.cut = false;
    // What the run holds: its rows' columns and records, the UTF-16 texts, and the pages it holds.
    size_t& held = rows.held;
    held = 0;
    // The rows' bytes stay in the pages they were read into, which the rows hold. Texts only GetColumnValue
    // reads are copied into texts16, blocks each made with room for the texts it takes, so that none grows
    // by doubling (a run of large declared rows would take twice its texts); their views are made once the
    // run is read.
    constexpr size_t kTextBlock = 64 * 1024;
    enum Target { kColumn, kType, kName };
    struct Place {
      Target target;
      size_t index;
      size_t block;
      size_t at;
      size_t size;
    };
    std::vector<Place> places;
    const auto add16 = [&](Target target, size_t index, const std::u16string& text) {
      if (rows.texts16.empty() || rows.texts16.back().capacity() - rows.texts16.back().size() < text.size()) {
        rows.texts16.emplace_back();
        rows.texts16.back().reserve(std::max(kTextBlock, text.size()));
      }
      std::u16string& block = rows.texts16.back();
      places.push_back(Place{target, index, rows.texts16.size() - 1, block.size(), text.size()});
      block += text;
    };
    const bool family = query_->GetPrimaryEntity()->IsFamily();
    const size_t most_rows = static_cast<size_t>(std::min(std::max(most, 1), kMaxPageRows + 1));
    rows.columns.reserve(most_rows * static_cast<size_t>(GetNumberOfColumns()));
    rows.records.reserve(most_rows);
    // The rows are read on a copy of the cursor, taken only once the run is read whole.
    Cursor cursor = cursor_;
    // Rows still to read, the row looked ahead onto included, so that the page read for them holds it too.
    const int ahead = look_ahead ? 1 : 0;
    bool on_row = move_first ? StepCursor(cursor, most + ahead) : cursor.on_row;
    const size_t row_held =
        static_cast<size_t>(GetNumberOfColumns()) * sizeof(Utf8Column) + sizeof(Utf8Record);
    while (on_row) {
      held += row_held;
      if (declared_) {
        declared_->check_row();
        // At most two bytes of UTF-16 a byte of UTF-8.
        held += 2 * declared_->row_bytes();
      }
      if (cursor.page && (rows.pages.empty() || rows.pages.back() != cursor.page)) {
        rows.pages.push_back(cursor.page);
        held += cursor.page->bytes();
      }
      for (int c = 1; c <= GetNumberOfColumns(); ++c) {
        Utf8Column column;
        if (declared_) {
          if (!declared_->is_null(c - 1)) {
            column.read = Utf8Read::kUtf16Only;
            column.number = declared_->int64(c - 1);
            add16(kColumn, rows.columns.size(), declared_->text(c - 1));
          }
        } else {
          column.read = ReadUtf8(cursor, c, column.value);
          column.number = number_of(cursor, cell(cursor, c + kFirstFieldColumn - 1));
          std::u16string text;
          if (column.read == Utf8Read::kUtf16Only && ValueText(cursor, c, text))
            add16(kColumn, rows.columns.size(), text);
        }
        rows.columns.push_back(column);
      }
      Utf8Record record;
      if (!declared_) {
        record.dbid = static_cast<int>(cell(cursor, 0).number);
        if (family) add16(kType, rows.records.size(), text_of(cursor, cell(cursor, 1)));
        const Cell& name = cell(cursor, 2);
        record.name.read = name.utf16_only ? Utf8Read::kUtf16Only : Utf8Read::kText;
        if (name.utf16_only) add16(kName, rows.records.size(), text_of(cursor, name));
        if (!name.utf16_only) record.name.value = bytes_of(cursor, name);
      }
      rows.records.push_back(record);
      ++rows.count;
      rows.cut = held >= kMaxRunBytes && rows.count < most;
      if (rows.count >= most || rows.cut) break;
      on_row = StepCursor(cursor, most - rows.count + ahead);
    }
    if ((look_ahead || rows.cut) && on_row) {
      // Onto the row after the run, whose values are not taken: it is only seen to be there.
      rows.more = StepCursor(cursor, 1);
    }
    cursor_ = std::move(cursor);
    for (const Place& place : places) {
      const std::u16string_view text =
          std::u16string_view(rows.texts16[place.block]).substr(place.at, place.size);
      switch (place.target) {
        case kColumn: rows.columns[place.index].utf16 = text; break;
        case kType: rows.records[place.index].type = text; break;
        case kName: rows.records[place.index].name.utf16 = text; break;
      }
    }
    return rows.count > 0 ? kOnRow : kNoRow;
  });
}

bool AdResultSet::StepCursor(Cursor& cursor, int wanted) {
  if (!declared_) return Advance(cursor, wanted);
  // Past the end the cursor stays there: stepping a finished statement would start it again.
  if (cursor.at_end) return false;
  cursor.on_row = declared_->step();
  cursor.at_end = !cursor.on_row;
  if (!cursor.on_row) return false;
  if (++cursor.row == 1) {
    // Declared columns take the kind of their first row's values.
    for (size_t i = 0; i < columns_.size(); ++i) {
      switch (declared_->column_type(static_cast<int>(i))) {
        case SQLITE_INTEGER: columns_[i].kind = kInteger; break;
        case SQLITE_FLOAT: columns_[i].kind = kFloat; break;
        case SQLITE_BLOB: columns_[i].kind = kBinary; break;
        default: columns_[i].kind = kShortText; break;
      }
    }
  }
  return true;
}

int AdResultSet::Step(int wanted) {
  CheckExecuted();
  if (!StepCursor(cursor_, wanted)) return kNoRow;
  if (declared_) declared_->check_row();
  return kOnRow;
}

int AdResultSet::MoveToRow(int row) {
  CheckExecuted();
  if (row < 1) return kNoRow;
  return zrstore::ad_read_entry([&] {
    if (cursor_.on_row && cursor_.row == row) return kOnRow;
    if (declared_) {
      if (row <= cursor_.row) {
        // From the first row again, in the same order.
        declared_->reset();
        cursor_ = Cursor();
      }
      int status = kNoRow;
      while (cursor_.row < row) {
        status = Step();
        if (status != kOnRow) break;
      }
      return status;
    }
    Cursor cursor = cursor_;
    const Page* page = cursor.page.get();
    if (by_id_) {
      // Pages in id order are read on from the last one: a row before the cursor is read again from the
      // first.
      if (row < cursor.row || cursor.at_end) cursor = Cursor();
      while (cursor.row < row && Advance(cursor, row - cursor.row)) {
      }
      cursor_ = std::move(cursor);
      return cursor_.on_row && cursor_.row == row ? kOnRow : kNoRow;
    }
    if (page != nullptr && row - 1 >= page->first && row - 1 < page->end) {
      // A row of the page read last: the first one of its entry or after it.
      int at = 0;
      while (at < page->rows() && page->entries[static_cast<size_t>(at)] < row - 1) ++at;
      cursor.page_row = at - 1;
    } else {
      cursor.page.reset();
      cursor.page_row = -1;
      cursor.next_entry = row - 1;
    }
    cursor.at_end = false;
    const int status = Advance(cursor, 0) ? kOnRow : kNoRow;
    cursor_ = std::move(cursor);
    return status;
  });
}

bool AdResultSet::GetColumnValue(int column, std::u16string& value) const {
  if (!cursor_.on_row || column < 1 || column > GetNumberOfColumns()) return false;
  if (declared_) {
    return zrstore::ad_entry([&] {
      if (declared_->is_null(column - 1)) return false;
      value = declared_->text(column - 1);
      return true;
    });
  }
  return ValueText(cursor_, column, value);
}

bool AdResultSet::ValueText(const Cursor& cursor, int column, std::u16string& value) const {
  const Cell& value_cell = cell(cursor, column + kFirstFieldColumn - 1);
  if (value_cell.null) return false;
  value = text_of(cursor, value_cell);
  if (GetColumnType(column) == kLongText && max_text_ > 0 && value.size() > static_cast<size_t>(max_text_))
    value.resize(static_cast<size_t>(max_text_));
  return true;
}

std::string_view AdResultSet::bytes_of(const Cursor& cursor, const Cell& cell) {
  return std::string_view(cursor.page->texts).substr(cell.at, cell.size);
}

long long AdResultSet::number_of(const Cursor& cursor, const Cell& cell) {
  if (!cell.text_number) return cell.number;
  // As SQLite reads a text as an integer: blanks, a sign and the digits that follow, the rest left aside,
  // held at the ends of 64 bits.
  const std::string_view text = bytes_of(cursor, cell);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  unsigned long long value = 0;
  const unsigned long long most = negative ? 1ULL << 63 : (1ULL << 63) - 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  }
  return negative ? static_cast<long long>(0ULL - value) : static_cast<long long>(value);
}

std::u16string AdResultSet::text_of(const Cursor& cursor, const Cell& cell) {
  return cell.utf16_only ? cursor.page->texts16.substr(cell.at16, cell.size16)
                         : zrstore::from_utf8(std::string(bytes_of(cursor, cell)));
}

AdResultSet::Utf8Read AdResultSet::GetColumnValueUtf8(int column, std::string_view& value) const {
  return ReadUtf8(cursor_, column, value);
}

void AdResultSet::GetRowValuesUtf8(std::vector<Utf8Column>& row) const {
  row.clear();
  if (!cursor_.on_row) return;
  for (int c = 1; c <= GetNumberOfColumns(); ++c) {
    Utf8Column column;
    column.read = ReadUtf8(cursor_, c, column.value);
    row.push_back(column);
  }
}

AdResultSet::Utf8Read AdResultSet::ReadUtf8(const Cursor& cursor, int column, std::string_view& value) const {
  if (!cursor.on_row || column < 1 || column > GetNumberOfColumns()) return Utf8Read::kNone;
  if (declared_) return Utf8Read::kUtf16Only;
  // SQLite keeps the text in UTF-8: reading it as stored spares the conversion to UTF-16 and back, which
  // is most of the cost of a row. Only bytes whose UTF-16 reading gives them back are handed out.
  const Cell& value_cell = cell(cursor, column + kFirstFieldColumn - 1);
  if (value_cell.null) return Utf8Read::kNone;
  // The cell keeps its bytes even when they read back only as UTF-16 whole: a cut before the bytes that do
  // not may still be handed out as they are.
  const std::string_view text = bytes_of(cursor, value_cell);
  const size_t max_units =
      GetColumnType(column) == kLongText && max_text_ > 0 ? static_cast<size_t>(max_text_) : 0;
  // Bytes that read back whole were found so when the page was read.
  if (max_units == 0 && !value_cell.utf16_only) {
    value = text;
    return Utf8Read::kText;
  }
  const size_t length = utf8_cut(text, max_units);
  if (length == std::string_view::npos) return Utf8Read::kUtf16Only;
  value = text.substr(0, length);
  return Utf8Read::kText;
}

bool AdResultSet::GetColumnValueAsInt(int column, long long& value) const {
  if (!cursor_.on_row || column < 1 || column > GetNumberOfColumns()) return false;
  if (declared_) {
    return zrstore::ad_entry([&] {
      if (declared_->is_null(column - 1)) return false;
      value = declared_->int64(column - 1);
      return true;
    });
  }
  const Cell& value_cell = cell(cursor_, column + kFirstFieldColumn - 1);
  if (value_cell.null) return false;
  value = number_of(cursor_, value_cell);
  return true;
}

std::u16string AdResultSet::GetRowEntityDefName() const {
  if (!cursor_.on_row || declared_) return std::u16string();
  if (!query_->GetPrimaryEntity()->IsFamily()) return query_->GetPrimaryEntity()->GetName();
  return text_of(cursor_, cell(cursor_, 1));
}

std::u16string AdResultSet::GetRowDisplayName() const {
  if (!cursor_.on_row || declared_) return std::u16string();
  return text_of(cursor_, cell(cursor_, 2));
}

int AdResultSet::GetRowDbId() const {
  if (!cursor_.on_row || declared_) return 0;
  return static_cast<int>(cell(cursor_, 0).number);
}

const AdResultSet::Cell& AdResultSet::cell(const Cursor& cursor, int index) const {
  return cursor.page->cells[static_cast<size_t>(cursor.page_row) *
                                static_cast<size_t>(GetNumberOfColumns() + kFirstFieldColumn) +
                            static_cast<size_t>(index)];
}
