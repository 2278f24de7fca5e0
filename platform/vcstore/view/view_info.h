// What the view library keeps about a view beyond its registry entries (adm_ and view_get_info): its flags,
// its creation, its protection and the events of its use. Read through a service handle of the view's host.
//
// Kept in "site.db" (tables made on first use): `view_flags` (a view's flags word; 0 when it has no row) and
// `view_access` (events of a view's use: kind 0 to 6, flags, time, user, group, host). The creation
// record (kind 0, flags 0: the view's creation time, owner, group and host) comes first; the recorded
// events follow in the order they were recorded.
#ifndef VCSTORE_VIEW_INFO_H
#define VCSTORE_VIEW_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct adm_svch_s* adm_svch_t;
// A service handle of the host `host` (this host, by its name or "localhost"): 0, with `second_status` 0;
// 1002 for another host.
int adm_get_svch(const char* host, adm_svch_t* svch, int* second_status);
void adm_free_svch(adm_svch_t svch);

// View flag bits.
enum { VIEW_INFO_READ_ONLY = 0x2, VIEW_INFO_PERMISSIONS_INVALID = 0x4, VIEW_INFO_EXPRESS = 0x8 };
// Bit 0 of an access event's flags: the record is not valid.
enum { VIEW_ACCESS_NOT_VALID = 0x1 };

typedef struct view_access_event_s {
  int kind;
  uint32_t flags;
  int64_t time;
  const char* user;
  const char* group;
  const char* host;
} view_access_event_t;

typedef struct view_info_s {
  uint32_t flags;
  int64_t created;
  const char* creator;  // the creator's login name
  const char* creator_group;
  uint32_t mode;  // the protection: the mode bits, the owner's and the group's names
  const char* owner;
  const char* group;
  int event_count;
  view_access_event_t* events;
} view_info_t;

// The information of the view whose storage path (its copy-area root, or its storage folder) is `storage`:
// 0 and a record to free with view_get_info_free; 1002 when no view has that storage.
int view_get_info(adm_svch_t svch, const char* storage, view_info_t** info);
void view_get_info_free(view_info_t* info);

#ifdef __cplusplus
}

#include <string>

namespace vcstore {

// The test aids and the site builder's: sets a view's flags word, and records an event of its use.
void set_view_flags(const std::string& view_uuid, uint32_t flags);
void add_view_access(const std::string& view_uuid, int kind, uint32_t flags, long long time,
                     const std::string& user, const std::string& group, const std::string& host);

}  // namespace vcstore
#endif

#endif
