/*
 * Keeps the events of views as rows of one table in the site database. Each query gets its
 * connection from events_db, which makes the table and its index when they are absent, so no
 * set-up call is needed first. Recording an event fills a row from the current identity, clock and
 * host, then uses the same insert as ready-made rows.
 */
#include "platform/vcstore/site/view_events.h"

#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"

namespace vcstore {

namespace {

sqlite3* events_db() {
  SqliteDb& db = site_db();
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS view_event (id INTEGER PRIMARY KEY, view INTEGER NOT NULL, "
      "kind INTEGER NOT NULL, flags INTEGER NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL, "
      "grp TEXT NOT NULL, host TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS view_event_by_view ON view_event (view, id);");
  return db.handle();
}

}  // namespace

void record_view_event(long long view, int kind) {
  const Identity me = current_identity();
  ViewEventRow row;
  row.kind = kind;
  row.time = site_now();
  row.user = me.login;
  row.group = me.primary_group;
  row.host = site_host();
  insert_view_event(view, row);
}

void insert_view_event(long long view, const ViewEventRow& row) {
  SqliteStmt q(events_db(),
               "INSERT INTO view_event (view, kind, flags, time, user, grp, host) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  // The id is not bound: SQLite gives an INTEGER PRIMARY KEY its value.
  q.bind(1, view).bind(2, row.kind).bind(3, row.flags).bind(4, row.time).bind_utf8(5, row.user);
  q.bind_utf8(6, row.group).bind_utf8(7, row.host).run();
}

std::vector<ViewEventRow> view_events(long long view) {
  // Ordered by id, not time: a row inserted later with an earlier time still comes later.
  SqliteStmt q(events_db(),
               "SELECT id, kind, flags, time, user, grp, host FROM view_event WHERE view = ?1 ORDER BY id");
  q.bind(1, view);
  std::vector<ViewEventRow> out;
  while (q.step()) {
    ViewEventRow row;
    // Result columns count from 0, while the bound parameters count from 1.
    row.id = q.int64(0);
    row.kind = static_cast<int>(q.int64(1));
    row.flags = static_cast<int>(q.int64(2));
    row.time = q.int64(3);
    row.user = q.utf8(4);
    row.group = q.utf8(5);
    row.host = q.utf8(6);
    out.push_back(row);
  }
  return out;
}

void delete_view_events(long long view) {
  SqliteStmt q(events_db(), "DELETE FROM view_event WHERE view = ?1");
  q.bind(1, view).run();
}

}  // namespace vcstore
