// The property requests' questions and changes of Oxa objects: headlines, deliver targets, naming templates,
// promotion levels, the integration-activity test and the redundant baselines of a foundation. Changes are
// checked against the site's record of the identity in force (1006), then against locks (1021, the Oxa
// object's own lock among them) and masters elsewhere (1042).
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/sum_plevel.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

const char k_default_template[] = "basename";
// Both limits are inclusive: 16 tokens of 64 characters pass. With its commas a joined template is
// therefore at most 16 * 64 + 15 = 1039 characters.
constexpr int k_max_template_tokens = 16;
constexpr size_t k_max_template_token = 64;

long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

// Runs `body` with the object's repository record, its Oxa tables made, when the object is of that kind.
template <class Body>
int oxa_call(const SUM_VobObject& object, int kind, const char* name, Body&& body) {
  if (object.is_null()) return TBS_ST_INVALID;
  return with_record(name, object.vob(), [&](const VobRecord& r) -> int {
    ensure_oxa(r);
    OxaRow row;
    // A row of another kind gets the same answer as no row, so a project's dbid inside a stream
    // object comes back as not found.
    if (!find_oxa_row(r, id_of(object), row) || row.kind != kind) return TBS_ST_NOT_FOUND;
    return body(r, row);
  });
}

// The checks of every change of an Oxa object: its owner or an administrator (view_change.h); not locked
// (the Oxa object's lock or a repository lock); mastered here.
void require_changeable(const VobRecord& r, const OxaRow& row) {
  // The order settles which refusal a caller sees when several apply: identity, then the object's
  // own lock, then what check_changeable finds. Refusals are thrown and with_record turns them
  // into the returned status, so this runs before a MetaChange is opened.
  require_oxa_change(row);
  if (row.locked) throw VcsError(TBS_ST_OBJECT_LOCKED, "the object is locked");
  check_changeable(r, row.dbid);
}

// The statement must use ?1 for the dbid and ?2 for the value. No change is opened here: the
// caller holds a MetaChange and commits it.
void run_sql(const VobRecord& r, const char* sql, long long id, long long value) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id).bind(2, value).run();
}

void run_sql(const VobRecord& r, const char* sql, long long id, const std::string& value) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id).bind_utf8(2, value).run();
}

bool plain_token(const char* token) {
  if (token == nullptr || *token == '\0' || std::strlen(token) > k_max_template_token) return false;
  // The cast is needed because isalnum is undefined for a negative char. Refusing the comma keeps
  // it free to separate tokens in the joined template.
  for (const char* c = token; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

}  // namespace

int SUM_ActivityBase::set_title(const SUM_String& title, const char*, int) const {
  if (is_null()) return TBS_ST_INVALID;
  const std::string text = title.string();
  return with_record("SUM_ActivityBase::set_title", vob(), [&](const VobRecord& r) -> int {
    ensure_oxa(r);
    OxaRow row;
    // Unlike oxa_call this looks at no kind: a row of any Oxa kind under this dbid will do.
    if (!find_oxa_row(r, id_of(*this), row)) return TBS_ST_NOT_FOUND;
    require_changeable(r, row);
    MetaChange t(r);
    // The qualifier is needed: inside the member, a plain set_title would find the member itself
    // and not the namespace's function.
    vcstore::set_title(r, row.dbid, text);
    t.commit();
    return 0;
  });
}

int SUM_Project::get_db_and_connection(SUM_String& userdb, SUM_String& connection) const {
  return oxa_call(*this, kOxaProject, "SUM_Project::get_db_and_connection",
                  [&](const VobRecord& r, const OxaRow& row) {
                    std::string db, set;
                    // The two strings start empty, and whatever find_project_binding leaves in
                    // them is handed out. Nothing is changed, so require_changeable is not called.
                    find_project_binding(r, row.dbid, db, set);
                    userdb.assign(db);
                    connection.assign(set);
                    return 0;
                  });
}

int SUM_Project::set_blname_template(const char* const* tokens, int count, const char*, int) const {
  if (count < 1 || count > k_max_template_tokens || tokens == nullptr) return TBS_ST_INVALID;
  std::string joined;
  // Every token is checked before the repository is opened, so one bad token leaves the old
  // template in place. For example, "stream" and "basename" are stored as "stream,basename".
  for (int i = 0; i < count; ++i) {
    if (!plain_token(tokens[i])) return TBS_ST_INVALID;
    joined += (i ? "," : "") + std::string(tokens[i]);
  }
  return oxa_call(*this, kOxaProject, "SUM_Project::set_blname_template",
                  [&](const VobRecord& r, const OxaRow& row) {
                    require_changeable(r, row);
                    MetaChange t(r);
                    run_sql(r, "UPDATE project SET bl_template = ?2 WHERE dbid = ?1", row.dbid, joined);
                    t.commit();
                    return 0;
                  });
}

int SUM_Project::set_blname_template_default(const char* comment, int flags) const {
  const char* const tokens[] = {k_default_template};
  return set_blname_template(tokens, 1, comment, flags);
}

int SUM_Stream::set_deliver_stream(const SUM_Stream& target, const char*, int) const {
  // A null target skips both target checks and its dbid is stored as it is. Any other must share
  // the repository, because only a dbid is kept, and must not be this stream.
  if (!target.is_null() && (target.vob() != vob() || target.dbid() == dbid())) return TBS_ST_INVALID;
  return oxa_call(
      *this, kOxaStream, "SUM_Stream::set_deliver_stream", [&](const VobRecord& r, const OxaRow& row) {
        if (!target.is_null()) {
          OxaRow to;
          // A target that is no stream answers invalid, while this object being no stream answers
          // not found through oxa_call. The cast keeps the lambda's returns all int, as it names
          // no return type.
          if (!find_oxa_row(r, id_of(target), to) || to.kind != kOxaStream)
            return static_cast<int>(TBS_ST_INVALID);
        }
        require_changeable(r, row);
        MetaChange t(r);
        run_sql(r, "UPDATE stream SET deliver_target = ?2 WHERE dbid = ?1", row.dbid, id_of(target));
        t.commit();
        return 0;
      });
}

int SUM_Foundation::redundant_baselines(SUM_BaselineList& out) const {
  out.clear();
  // A baseline is redundant when another one in the foundation has it among its dependencies. With
  // A, B and C where only A depends on B, out holds just B. Results keep the foundation's order,
  // and n distinct baselines cost n * (n - 1) dependency calls.
  for (const SUM_Baseline& candidate : baselines_) {
    bool redundant = false;
    for (const SUM_Baseline& other : baselines_) {
      if (other == candidate) continue;
      SUM_BaselineList depends;
      // A failure ends the search with out holding what was found so far, so the list counts only
      // when 0 is returned.
      if (int code = other.dependencies(depends)) return code;
      redundant = redundant || depends.contains(candidate);
    }
    if (redundant) out.append(candidate);
  }
  return 0;
}

int SUM_Activity::is_integration_activity(int* answer, int* second) const {
  if (answer == nullptr) return TBS_ST_INVALID;
  int of_this_operation = 0;
  // SUM_Deliver decides and fills the answer. Its other result is not passed on: a caller who
  // gives second gets 0 there, whatever the code.
  const int code = SUM_Deliver().is_integration_activity(*this, *answer, of_this_operation);
  if (second != nullptr) *second = 0;
  return code;
}

int SUM_Baseline::set_plevel(const SUM_PLevel& level, const char*) const {
  if (level.is_null() || level.vob() != vob()) return TBS_ST_INVALID;
  return oxa_call(*this, kOxaBaseline, "SUM_Baseline::set_plevel",
                  [&](const VobRecord& r, const OxaRow& row) {
                    require_changeable(r, row);
                    MetaChange t(r);
                    set_baseline_promotion_level(r, row.dbid, level.string());
                    t.commit();
                    return 0;
                  });
}
