// The notifications a running deliver or rebase sends its caller. Each callback is a plain function with
// the caller's user data; a callback that answers 1 (through its result or its return value) tells the
// operation that it could not pass the notification on (its client is gone); the operation notes it and
// goes on. The caller installs them with SUM_Deliver::set_callbacks or SUM_Rebase::set_callbacks.
#ifndef VCSTORE_SUM_INTEGRATION_CB_H
#define VCSTORE_SUM_INTEGRATION_CB_H

#include "platform/vcstore/vob/vob_ob.h"

#include <vector>

class SUM_String;

// Progress kinds: 3 preparing components, 4 preparing baselines, 5 preparing change sets, 6 evaluating
// baselines, 7 comparing change sets, 8 searching activities, 9 the change-request check of activities.
struct SUM_ProgressEvent {
  int kind;
  const char* text;
  int total, current;
  void* user_data;
};
class SUM_ProgressCB {
 public:
  typedef void (*proc_t)(const SUM_ProgressEvent& event, int& result);
  SUM_ProgressCB(proc_t proc = nullptr, void* data = nullptr) : proc(proc), data(data) {}
  proc_t proc;
  void* data;
};

struct SUM_ActionEvent {
  const char* text;
  void* user_data;
};
class SUM_ActionCB {
 public:
  typedef int (*proc_t)(const SUM_ActionEvent& event);
  SUM_ActionCB(proc_t proc = nullptr, void* data = nullptr) : proc(proc), data(data) {}
  proc_t proc;
  void* data;
};

// One element of the sorted list: its repository and element id.
struct SUM_SortedEntry {
  vob_vob_h_t vob;
  vob_dbid_t element;
};
struct SUM_SortedListEvent {
  std::vector<SUM_SortedEntry> directories, files;
  void* user_data;
};
class SUM_SortedVersionListCB {
 public:
  typedef void (*proc_t)(const SUM_SortedListEvent& event, int& result);
  SUM_SortedVersionListCB(proc_t proc = nullptr, void* data = nullptr) : proc(proc), data(data) {}
  proc_t proc;
  void* data;
};

// Asked before the operation changes an element under version control; the answer is not used here.
typedef void (*SUM_VerCtlProc)(void* user_data, vob_vob_h_t vob, vob_dbid_t element, int& result);

// Merge states: 0 no merge, 1 merge not needed, 2 needs merge, 3 needs a merge that cannot be automatic,
// 4 merged, 7 merge error, 9 never merged (the element type's merge type says so).
struct SUM_MergeEvent {
  int state;
  vob_vob_h_t vob;
  vob_dbid_t element;
  vob_dbid_t to_version, from_version, base_version;  // 0 when there is none
  int mtype;                                          // the element's kind: 3 for a folder, 8 for a file
  void* user_data;
};
typedef void (*SUM_MergeProc)(const SUM_MergeEvent& event, int& result, int& write_failed);

struct SUM_DeliverCB {
  SUM_ProgressCB progress;
  SUM_SortedVersionListCB sorted;
  SUM_ActionCB action;
  SUM_VerCtlProc verctl = nullptr;
  SUM_MergeProc merge = nullptr;
  void* data = nullptr;  // the user data of verctl and merge
};

// Rebase notifications of their own.
struct SUM_ComponentEvent {
  vob_vob_h_t vob;
  vob_dbid_t component;
  void* user_data;
};
class SUM_ComponentCB {
 public:
  typedef void (*proc_t)(const SUM_ComponentEvent& event, int& result);
  SUM_ComponentCB(proc_t proc = nullptr, void* data = nullptr) : proc(proc), data(data) {}
  proc_t proc;
  void* data;
};
struct SUM_ViewUpdateEvent {
  void* user_data;
};
struct SUM_ViewReloadEvent {
  int reload_needed;
  void* user_data;
};
class ViewUpdateCB {
 public:
  typedef int (*proc_t)(const SUM_ViewUpdateEvent& event);
  ViewUpdateCB(proc_t proc = nullptr, void* data = nullptr) : proc(proc), data(data) {}
  proc_t proc;
  void* data;
};
class ViewReloadCB {
 public:
  typedef int (*proc_t)(const SUM_ViewReloadEvent& event);
  ViewReloadCB(proc_t proc = nullptr, void* data = nullptr) : proc(proc), data(data) {}
  proc_t proc;
  void* data;
};
struct SUM_RebaseCB {
  ViewUpdateCB view_update;
  ViewReloadCB view_reload;
  SUM_ActionCB action;
  SUM_ComponentCB component;
  SUM_SortedVersionListCB sorted;
  SUM_VerCtlProc verctl = nullptr;
  SUM_MergeProc merge = nullptr;
  void* data = nullptr;
};

#endif  // VCSTORE_SUM_INTEGRATION_CB_H
