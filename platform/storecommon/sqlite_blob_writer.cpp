/*
 * Overwrites bytes in place inside one existing SQLite value through an incremental blob handle,
 * held from construction to destruction; the value's length never changes.
 */
#include "platform/storecommon/sqlite_blob_writer.h"

#include <sqlite3.h>

#include <climits>
#include <string>

#include "platform/storecommon/sqlite_db.h"

namespace storecommon {

SqliteBlobWriter::SqliteBlobWriter(sqlite3* db, const char* table, const char* column, long long rowid)
    : db_(db) {
  if (sqlite3_blob_open(db, "main", table, column, rowid, 1, &blob_) != SQLITE_OK) {
    // Copied before the close below, which may replace the connection's error text.
    const std::string message = sqlite3_errmsg(db);
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    throw StoreError("blob open: " + message);
  }
}

SqliteBlobWriter::~SqliteBlobWriter() { sqlite3_blob_close(blob_); }

void SqliteBlobWriter::write(const void* bytes, std::size_t size, std::size_t offset) {
  // Checking size first keeps the subtraction from wrapping, and the sum then fits an int. For a
  // 10-byte value, offset 8 takes 2 bytes but refuses 3.
  if (size > INT_MAX || offset > static_cast<std::size_t>(INT_MAX) - size ||
      static_cast<int>(offset + size) > sqlite3_blob_bytes(blob_))
    throw StoreError("blob write: past the end of the value");
  if (sqlite3_blob_write(blob_, bytes, static_cast<int>(size), static_cast<int>(offset)) != SQLITE_OK)
    throw StoreError(std::string("blob write: ") + sqlite3_errmsg(db_));
}

}  // namespace storecommon
