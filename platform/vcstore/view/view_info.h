// What a view's server tells of its view, as the view property requests read it: the administration
// service of a host, the view's information (owner, group, protection, events, text mode and flags), its
// properties and its freeze state.
//
// The stand-in has one host, the site's own, and no view servers: a host's service handle only names it,
// and the information comes from the registry's view record and the view's recorded events
// (site/view_events.h). The event list starts with the view's creation (kind 0: the view record's creation
// time, owner, group and host), then the recorded events in the order recorded. A view's flags are its
// snapshot bit and the flags word kept for it in "site.db" (table `view_flags`, made on first use; 0 when the
// view has no row).
#ifndef VCSTORE_VIEW_INFO_H
#define VCSTORE_VIEW_INFO_H

#include "platform/vcstore/cmd/cmd_view.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct adm_svch_s* adm_svch_t;

// A handle to the administration service of `host`, released with adm_free_svch: 0 and `error` 0 for this
// site's host; 0 and `error` 1 (no handle) for a host the site does not know; 1072 for a NULL argument.
int adm_get_direct_svch(const char* host, adm_svch_t* handle, int* error);
// A handle to the administration service of `host` (this site's host, by its name or "localhost"), released
// with adm_free_svch: 0 and `second_status` 0; 1002 for another host; 1072 for a NULL host or handle.
int adm_get_svch(const char* host, adm_svch_t* handle, int* second_status);
void adm_free_svch(adm_svch_t handle);

// View flags.
enum {
  VIEW_INFO_SNAPSHOT = 0x1,  // the view has a copy area
  VIEW_INFO_READ_ONLY = 0x2,
  VIEW_INFO_PROTECTION_INVALID = 0x4,
  VIEW_INFO_DOS_SHARING = 0x8,
  VIEW_INFO_EXPRESS = 0x8,  // the same bit, as the property requests read it: the view is express
};

typedef struct view_event_rec_s {
  int kind;
  unsigned int flags;  // bit 0: the entry is not valid
  int64_t time;
  char user[256];
  char group[256];
  char host[256];
} view_event_rec_t;

typedef struct view_info_s {
  unsigned int flags;  // VIEW_INFO_
  int64_t created;
  char creator[256];        // the login of the view's creator (its owner here)
  char creator_group[256];  // and that user's group
  char owner[256];
  char group[256];
  unsigned int mode;  // protection bits: 0x100/0x80/0x40 the owner, 0x20/0x10/0x08 the group, 0x7 others
  int text_mode;      // as view_get_text_mode gives it
  int event_count;
  view_event_rec_t* events;
} view_info_t;

// The information of the view whose storage is `storage` (the path of its view object entry), through the
// service of its host: 0, 1002 for no such view, 1072 for a NULL argument or a handle of another host.
// Release it with view_get_info_free.
int view_get_info(adm_svch_t handle, const char* storage, view_info_t** info);
void view_get_info_free(view_info_t* info);

// View properties.
enum { VIEW_PROP_PRESERVE_VOB_TIMES = 3 };
// A property's value: property 3 is 1 when files loaded into the view keep their versions' times (every
// view with a copy area here), else 0; other properties are 1072.
int view_getprop(view_handle_t handle, int property, int* value);

// Freeze states of a view with a copy area.
enum {
  VIEW_FRZ_NO_LOAD_RULES = 0,
  VIEW_FRZ_LOADED = 1,
  VIEW_FRZ_UPDATE_CANCELLED = 2,
  VIEW_FRZ_UPDATING = 3
};
// 0 for a view without copy area or load scopes; 3 while an update holds its copy area; 2 when its last
// load session ended not completed or was stopped; else 1. The test aid "view_frz_get_freeze_state.state=N"
// makes one call answer the state N instead.
int view_frz_get_freeze_state(view_handle_t handle, int* state);

#ifdef __cplusplus
}

#include <string>

namespace vcstore {

// The test aid: sets the flags word kept for a view (the snapshot bit comes from the view itself).
void set_view_flags(const std::string& view_uuid, unsigned int flags);

}  // namespace vcstore
#endif

#endif  // VCSTORE_VIEW_INFO_H
