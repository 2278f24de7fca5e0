// The replicas of a repository: the "replica" objects its metadata holds (this one, "original", and those
// that live at other sites), whether one is marked deleted, and the replica a repository path names.
#ifndef VCSTORE_VOB_REPLICA_H
#define VCSTORE_VOB_REPLICA_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Every replica object of the repository in the order they were made (this replica first): parallel arrays
// of their ids and names, taken from `area`. 0, or the repository's failure.
int cmd_utl_get_replicas(stg_area_t area, vob_vob_h_t vobh, vob_dbid_t** dbids, char*** names, int* count);

// Whether the replica object is marked deleted: 0 with `deleted` 0 or 1; 1002 for an id that is no replica.
int vob_replica_is_deleted(vob_vob_h_t vobh, vob_dbid_t replica, int* deleted);

// What the registry and the repository say of the replica a path names.
typedef struct cmd_utl_replica_info_s {
  vob_vob_h_t vob;
  tbs_oid_t replica_oid;  // the replica's id (its uuid)
  tbs_oid_t vob_oid;      // the repository object's id (the family uuid)
  vob_dbid_t replica;     // this replica's object
  char* name;             // its name, in the caller's area
  char* host;
} cmd_utl_replica_info_t;
// The replica of the repository a path names: its tag ("\sample", either separator) or a path in a copy
// area that lies in it. The record comes from `area`. 0; 1002 when the path names no repository.
int cmd_utl_get_replica_info(const char* path, stg_area_t area, cmd_utl_replica_info_t** info);

#ifdef __cplusplus
}
#endif

#endif
