// The process-wide lock held around object-model work on queries, charts, folders, reports, report formats
// and sessions; other calls run unlocked on the worker threads.
#ifndef ZRRPC_PROCESS_LOCK_H
#define ZRRPC_PROCESS_LOCK_H

#include "lib/pellutil/critical_section.h"

namespace ZrRpc {

// The one lock; built by start-up before any worker runs.
Kesh::CriticalSectionLock& process_lock();

// Held around each dynamic-list edit of a change-context delivery and nowhere else; never together with
// process_lock. Built before main runs.
Kesh::CriticalSectionLock& dynamic_list_lock();

}  // namespace ZrRpc

#endif
