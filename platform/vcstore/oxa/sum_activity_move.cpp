// SUM_Activity::move_change_set_version: a version (a checkout, most often) leaves one activity's change set
// for another's of the same stream.
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <memory>
#include <string>
#include <vector>

using namespace vcstore;

// Runs every check before the first edit, so a refused move changes nothing. The view tag only
// serves to prove that the caller works in the target's stream.
int SUM_Activity::move_change_set_version(const SUM_Version& version, const SUM_Activity& target,
                                          const char* view_tag, void*) const {
  if (is_null() || target.is_null() || version.is_null() || !view_tag) return TBS_ST_INVALID;
  SUM_View view;
  SUM_Stream view_stream, target_stream;
  if (int code = SUM_View::construct_from_tag(view_tag, view)) return code;
  int code = view.stream(view_stream);
  // A view without a stream gets the same answer as a view of a different stream, TBS_ST_INVALID.
  if (code == TBS_ST_NOT_FOUND) return TBS_ST_INVALID;
  if (code || (code = target.stream(target_stream))) return code;
  if (!(view_stream == target_stream)) return TBS_ST_INVALID;
  for (const SUM_Activity* activity : {this, &target}) {
    bool locked = false;
    if ((code = activity->is_locked(&locked))) return code;
    if (locked) return TBS_ST_OBJECT_LOCKED;
  }
  SUM_String from, to, tag;
  SUM_Vob holder;
  if ((code = selector(from)) || (code = target.selector(to)) ||
      (code = SUM_Vob::construct_from_handle(version.vob(), holder)) || (code = holder.tag(tag)))
    return code;
  return with_record("SUM_Activity::move_change_set_version", vob(), [&](const VobRecord& pvob) -> int {
    ensure_oxa(pvob);
    const long long moved = static_cast<long long>(version.dbid());
    bool held = false;
    // The entry must match on both tag and id, because version ids count per repository: id 7
    // under another tag is another version. Without this check the target would gain a version
    // this activity never held.
    for (const ChangeSetEntry& e : vcstore::change_set(pvob, static_cast<long long>(dbid())))
      held = held || (e.vob == tag.string() && e.version == moved);
    if (!held) return TBS_ST_NOT_FOUND;
    const VobRecord& elements = vob_handle_record(version.vob());
    const VobRecord& target_pvob = vob_handle_record(target.vob());
    // The two change sets and the checkout's record of its activity change together.
    std::vector<std::string> storages{pvob.storage};
    // Keeps each database once, as two or three of the repositories may share one: storages P, P
    // and E give {P, E}, and P, E and E give the same.
    for (const std::string& s : {target_pvob.storage, elements.storage})
      if (s != storages.front() && (storages.size() < 2 || s != storages[1])) storages.push_back(s);
    std::vector<std::unique_ptr<SqliteDb::Savepoint>> held_dbs;
    // The savepoints open before the first edit and are released after the last, on all databases
    // involved.
    for (const std::string& s : storages)
      held_dbs.push_back(std::make_unique<SqliteDb::Savepoint>(vob_meta_db(s)));
    change_set_uncheckout(from.string(), tag.string(), moved);
    change_set_checkout(to.string(), tag.string(), moved);
    // For a version that is not checked out this matches no row and changes nothing.
    SqliteStmt q(vob_meta_db(elements.storage).handle(), "UPDATE checkout SET activity = ?2 WHERE version = ?1");
    q.bind(1, moved).bind_utf8(2, to.string()).run();
    for (auto& savepoint : held_dbs) savepoint->release();
    return 0;
  });
}
