// The removal of Oxa objects through their SUM_ classes: folders, projects, streams and activities over the
// sumcmd_rm* commands, components directly over the model.
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"

#include <string>
#include <vector>

using namespace vcstore;

namespace {

using RemoveCommand = int (*)(sumcmd_rm_args_t*);

// Copies the object's selector into a one-name argument block and hands it to the given command,
// so the four destroy methods below differ only in the command. A null object never reaches the
// command, and a failure to read the selector comes back as its own code.
int remove_by_selector(const SUM_VobObject& object, RemoveCommand command) {
  if (object.is_null()) return TBS_ST_INVALID;
  SUM_String selector;
  if (int code = object.selector(selector)) return code;
  // The argument block holds only pointers, so this copy has to live until the command returns.
  const std::string text = selector.string();
  const char* names[] = {text.c_str()};
  sumcmd_rm_args_t args{};
  args.kind = SUMCMD_FOLDER_KIND;
  args.area = nullptr;
  args.names = names;
  args.count = 1;
  args.force = 1;
  args.flags = 2;
  return command(&args);
}

// Reads the first column of each row into a vector before returning, so the caller can delete from
// the same table without a query still open on it. Callers also use an empty result as the answer
// "no such row".
std::vector<long long> ids_of(const VobRecord& r, const char* sql, long long id) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

void run_sql(const VobRecord& r, const char* sql, long long id) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id).run();
}

}  // namespace

int SUM_Folder::destroy(const char*, const char*, int) const {
  return remove_by_selector(*this, sumcmd_rmfolder);
}
int SUM_Project::destroy(const char*, const char*, int) const {
  return remove_by_selector(*this, sumcmd_rmproject);
}
int SUM_Stream::destroy(const char*, const char*, int) const {
  return remove_by_selector(*this, sumcmd_rmstream);
}
int SUM_Activity::destroy(const char*, const char*, int) const {
  return remove_by_selector(*this, sumcmd_rmactivity);
}

// Removes a component with its baselines and timelines, in one change, only when nothing uses it;
// the two trailing arguments are ignored.
int SUM_Component::destroy(const char*, const char*, const SUM_ProjectList&) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Component::destroy", vob(), [&](const VobRecord& r) -> int {
    ensure_oxa(r);
    // Decided inside the change: a project, stream or baseline made meanwhile keeps the component.
    MetaChange change(r);
    const long long component = static_cast<long long>(dbid());
    OxaRow row;
    // The stored kind is compared as well, since the dbid alone could belong to another kind of
    // Oxa object.
    if (!find_oxa_row(r, component, row) || row.kind != kOxaComponent) return TBS_ST_NOT_FOUND;
    require_oxa_change(row);
    const std::vector<long long> baselines =
        ids_of(r, "SELECT dbid FROM baseline WHERE component = ?1", component);
    // The component's initial baseline and its timeline with stream 0 do not count as use, because
    // they are deleted along with it below.
    bool busy =
        !ids_of(r, "SELECT project FROM project_component WHERE component = ?1", component).empty() ||
        !ids_of(r, "SELECT dbid FROM timeline WHERE component = ?1 AND stream <> 0", component).empty() ||
        !ids_of(r, "SELECT dbid FROM baseline WHERE component = ?1 AND initial = 0", component).empty();
    // Here the initial baseline counts too: a stream founded on it, a recommendation, a dependent
    // baseline or a timeline based on it keeps the component.
    for (long long baseline : baselines)
      busy = busy || !ids_of(r, "SELECT stream FROM foundation WHERE baseline = ?1", baseline).empty() ||
             !ids_of(r, "SELECT stream FROM recommended WHERE baseline = ?1", baseline).empty() ||
             !ids_of(r, "SELECT baseline FROM baseline_dependency WHERE depends_on = ?1", baseline).empty() ||
             !ids_of(r, "SELECT dbid FROM timeline WHERE based_on = ?1", baseline).empty();
    // Nothing has been deleted yet at this point, so a refusal leaves the component whole.
    if (busy) return TBS_ST_CHECKOUTS_IN_THE_WAY;
    for (long long baseline : baselines) {
      for (const char* sql :
           {"DELETE FROM baseline_version WHERE baseline = ?1",
            "DELETE FROM baseline_dependency WHERE baseline = ?1", "DELETE FROM baseline WHERE dbid = ?1",
            "DELETE FROM oxa WHERE dbid = ?1", "DELETE FROM object WHERE dbid = ?1"})
        run_sql(r, sql, baseline);
    }
    // Only timelines with stream 0 can be left here, as one that belongs to a stream has already
    // made the component busy.
    for (long long timeline : ids_of(r, "SELECT dbid FROM timeline WHERE component = ?1", component)) {
      for (const char* sql : {"DELETE FROM timeline WHERE dbid = ?1", "DELETE FROM oxa WHERE dbid = ?1",
                              "DELETE FROM object WHERE dbid = ?1"})
        run_sql(r, sql, timeline);
    }
    for (const char* sql : {"DELETE FROM component WHERE dbid = ?1", "DELETE FROM oxa WHERE dbid = ?1",
                            "DELETE FROM event WHERE object = ?1", "DELETE FROM object WHERE dbid = ?1"})
      run_sql(r, sql, component);
    // Reached only after the last delete, so the rows of the component, its baselines and its
    // timelines go together.
    change.commit();
    return 0;
  });
}
