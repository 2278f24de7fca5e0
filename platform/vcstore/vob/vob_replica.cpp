/*
 * Reads a repository's replica rows by SQL from its metadata database. The calls check their
 * pointers and clear their results, then query inside with_record, and the lambda's return value
 * is the status. The path call first turns the path into a repository handle and then takes the
 * same route. Arrays, records and texts come from the caller's area.
 */
#include "platform/vcstore/vob/vob_replica.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_call.h"

#include <string>
#include <utility>
#include <vector>

using namespace vcstore;

extern "C" {

int cmd_utl_get_replicas(stg_area_t area, vob_vob_h_t vobh, vob_dbid_t** dbids, char*** names, int* count) {
  if (!area || !dbids || !names || !count) return TBS_ST_INVALID;
  *dbids = nullptr;
  *names = nullptr;
  *count = 0;
  return with_record("cmd_utl_get_replicas", vobh, [&](const VobRecord& r) -> int {
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid, name FROM replica ORDER BY dbid");
    // The rows are gathered first because both area arrays need their final length before they are
    // filled.
    std::vector<std::pair<long long, std::string>> found;
    while (q.step()) found.emplace_back(q.int64(0), q.utf8(1));
    vob_dbid_t* ids = area_array<vob_dbid_t>(area, found.size());
    char** texts = area_array<char*>(area, found.size());
    for (size_t i = 0; i < found.size(); ++i) {
      ids[i] = static_cast<vob_dbid_t>(found[i].first);
      texts[i] = area_text(area, found[i].second);
    }
    *dbids = ids;
    *names = texts;
    *count = static_cast<int>(found.size());
    return 0;
  });
}

int vob_replica_is_deleted(vob_vob_h_t vobh, vob_dbid_t replica, int* deleted) {
  if (!deleted) return TBS_ST_INVALID;
  *deleted = 0;
  return with_record("vob_replica_is_deleted", vobh, [&](const VobRecord& r) -> int {
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT deleted FROM replica WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(replica));
    // An id without a replica row ends here, so a status of 0 with deleted 0 means a replica that
    // exists and is unmarked.
    if (!q.step()) return TBS_ST_NOT_FOUND;
    *deleted = q.int64(0) != 0 ? 1 : 0;
    return 0;
  });
}

int cmd_utl_get_replica_info(const char* path, stg_area_t area, cmd_utl_replica_info_t** info) {
  if (!path || !area || !info) return TBS_ST_INVALID;
  *info = nullptr;
  SUM_Vob vob;
  if (int code = SUM_Vob::construct_from_pname_or_tag(path, 0, vob)) return code;
  return with_record("cmd_utl_get_replica_info", vob.handle(), [&](const VobRecord& r) -> int {
    // The join keeps the replica whose own object row has wk 21, so the order of the ids plays no
    // part.
    SqliteStmt q(
        vob_meta_db(r.storage).handle(),
        "SELECT r.dbid, r.name, r.host FROM replica r JOIN object o ON o.dbid = r.dbid WHERE o.wk = 21");
    if (!q.step()) return TBS_ST_NOT_FOUND;
    cmd_utl_replica_info_t* out = area_array<cmd_utl_replica_info_t>(area, 1);
    out->vob = vob.handle();
    // If either uuid text cannot be parsed, the half-filled record is not handed out: *info is
    // still null.
    if (tbs_str_to_oid(r.replica_uuid.c_str(), &out->replica_oid) != 0 ||
        tbs_str_to_oid(r.family_uuid.c_str(), &out->vob_oid) != 0)
      return TBS_ST_ERROR;
    out->replica = static_cast<vob_dbid_t>(q.int64(0));
    out->name = area_text(area, q.utf8(1));
    out->host = area_text(area, q.utf8(2));
    *info = out;
    return 0;
  });
}

}  // extern "C"
