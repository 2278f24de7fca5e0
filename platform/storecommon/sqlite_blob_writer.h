// Writes the bytes of one blob value in place, piece by piece, through SQLite's incremental blob I/O: content
// too large to pass through a statement in one piece is never held whole in memory. The value must already
// have its length (an insert binding SqliteStmt::bind_zeroblob makes it); a writer never changes it.
#ifndef STORECOMMON_SQLITE_BLOB_WRITER_H
#define STORECOMMON_SQLITE_BLOB_WRITER_H

#include <cstddef>

struct sqlite3;
struct sqlite3_blob;

namespace storecommon {

class SqliteBlobWriter {
 public:
  // The value of `column` in the row `rowid` of `table` (constant names) of the main database; StoreError
  // when there is none.
  SqliteBlobWriter(sqlite3* db, const char* table, const char* column, long long rowid);
  ~SqliteBlobWriter();
  SqliteBlobWriter(const SqliteBlobWriter&) = delete;
  SqliteBlobWriter& operator=(const SqliteBlobWriter&) = delete;

  // Writes `size` bytes at `offset`; StoreError when they reach past the value's end or the write fails.
  void write(const void* bytes, std::size_t size, std::size_t offset);

 private:
  sqlite3* db_;
  sqlite3_blob* blob_ = nullptr;
};

}  // namespace storecommon

#endif  // STORECOMMON_SQLITE_BLOB_WRITER_H
