// Which write transaction a SQLite connection holds, for what is read inside one: while a connection holds a
// write transaction no other connection, of this process or another, can change the file, so that what it
// read there holds, but for its own changes, until the transaction ends or part of it is rolled back. Every
// connection SqliteDb opens is watched from its open to its close.
#ifndef STORECOMMON_SQLITE_WRITE_TRANSACTIONS_H
#define STORECOMMON_SQLITE_WRITE_TRANSACTIONS_H

struct sqlite3;

namespace storecommon {

// Whether the connection holds a write transaction open (begun IMMEDIATE, or one that made a change).
bool holds_write_transaction(sqlite3* db);
// Changes whenever a transaction of the connection that wrote (or began IMMEDIATE) ends, committed or rolled
// back (by a statement, by SQLite after an error, or a statement's own transaction), and whenever part of a
// transaction is rolled back (ROLLBACK TO): never the same for two transactions, of any connection.
unsigned long long write_transaction_serial(sqlite3* db);

// For SqliteDb: starts watching a connection just opened, notes a part of a transaction rolled back (which no
// hook of SQLite reports), and forgets a connection about to close.
void watch_write_transactions(sqlite3* db);
void note_partial_rollback(sqlite3* db);
void forget_write_transactions(sqlite3* db);

}  // namespace storecommon

#endif  // STORECOMMON_SQLITE_WRITE_TRANSACTIONS_H
