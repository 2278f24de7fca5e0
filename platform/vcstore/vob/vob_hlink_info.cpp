// The ends of a hyperlink (vob_hlink_get_info). A hyperlink's to end may lie in another repository: the
// table `hyperlink_far` of "meta.db" (made on first use) names that repository by its replica uuid and the
// object by its id there; the hyperlink's own `to_obj` is then 0, as it is for a hyperlink without a to end.
#include "platform/vcstore/vob/vob_hlink.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

namespace vcstore {
namespace {

void ensure_far_table(const VobRecord& r) {
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS hyperlink_far (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "replica_uuid TEXT NOT NULL, obj INTEGER NOT NULL);");
}

}  // namespace

long long add_far_hyperlink(const VobRecord& r, long long type, long long from,
                            const std::string& to_replica_uuid, long long to, const std::string& from_text,
                            const std::string& to_text) {
  ensure_far_table(r);
  MetaChange t(r);
  // Made as a link to itself first, so that the model's own checks hold, then given its far end.
  const long long link = add_hyperlink(r, type, from, from, from_text, to_text);
  SqliteStmt u(vob_meta_db(r.storage).handle(), "UPDATE hyperlink SET to_obj = 0 WHERE dbid = ?1");
  u.bind(1, link).run();
  if (!to_replica_uuid.empty()) {
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "INSERT INTO hyperlink_far (dbid, replica_uuid, obj) VALUES (?1, ?2, ?3)");
    q.bind(1, link).bind_utf8(2, to_replica_uuid).bind(3, to).run();
  }
  t.commit();
  return link;
}

}  // namespace vcstore

using namespace vcstore;

int vob_hlink_get_info(vob_vob_h_t vobh, vob_dbid_t hlink, stg_area_t area, vob_hlink_info_t* info) {
  if (!info) return TBS_ST_INVALID;
  *info = vob_hlink_info_t{};
  return with_record("vob_hlink_get_info", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row;
    if (!find_object_row(r, static_cast<long long>(hlink), row)) return TBS_ST_NOT_FOUND;
    if (row.mtype != kMtypeHyperlink) return TBS_ST_INVALID;
    storecommon::SqliteDb& db = vob_meta_db(r.storage);
    SqliteStmt q(db.handle(), "SELECT from_obj, to_obj, from_text, to_text FROM hyperlink WHERE dbid = ?1");
    q.bind(1, row.dbid);
    if (!q.step()) return TBS_ST_NOT_FOUND;
    const long long from = q.int64(0), to = q.int64(1);
    const std::string from_text = q.utf8(2), to_text = q.utf8(3);
    info->from = {vobh, static_cast<vob_dbid_t>(from), 0, area_text(area, from_text),
                  static_cast<vob_dbid_t>(row.type)};
    info->to = {vobh, static_cast<vob_dbid_t>(to), 0, area_text(area, to_text),
                static_cast<vob_dbid_t>(row.type)};
    ensure_far_table(r);
    SqliteStmt far(db.handle(), "SELECT replica_uuid, obj FROM hyperlink_far WHERE dbid = ?1");
    far.bind(1, row.dbid);
    if (far.step()) {
      info->to.object = static_cast<vob_dbid_t>(far.int64(1));
      VobRecord other;
      if (find_vob_by_replica(far.utf8(0), other)) {
        info->to.vob = vob_handle_of(other);
        info->to.type = static_cast<vob_dbid_t>(find_type(other, kMtypeHyperlinkType, row.name));
      } else {
        info->to.vob = nullptr;
        info->to.unavailable = 1;
        info->to.type = 0;
      }
    } else if (to == 0) {
      info->to.type = static_cast<vob_dbid_t>(row.type);
    }
    return 0;
  });
}
