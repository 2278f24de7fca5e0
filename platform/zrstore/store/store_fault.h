// Test aid: the setting ZRSTORE_FAULT=<entry point>, read once in a process, makes the first call of that
// entry point (a method of the model by its plain name, such as GetWorkspaceMgr) fault with SIGSEGV, by a
// read through a null pointer, while it holds the store lock: a fault inside the model, as a server meets
// one from a faulty call. The frames of store_entry.h name their entry point and ask fault_point.
#ifndef ZRSTORE_STORE_FAULT_H
#define ZRSTORE_STORE_FAULT_H

namespace zrstore {

// Faults when the setting names `entry` and it has not faulted yet in this process; otherwise nothing.
void fault_point(const char* entry);

// Test aid: the setting ZRSTORE_STOP_AT=<place>, read once in a process, makes the process stop itself
// (SIGSTOP) the first time a call reaches that place, as kill -STOP would stop it there; it goes on at
// SIGCONT. Places: "commit-row-locked" (a record's commit holding its row on the database server, its
// transaction open).
void stop_point(const char* place);

}  // namespace zrstore

#endif  // ZRSTORE_STORE_FAULT_H
