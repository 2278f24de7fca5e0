// The property requests' calls on named objects, components and views: renames, the components' root
// directories, and a view's current activity. Changes are checked against the site's record of the identity
// in force (1006), then against locks (1021) and masters elsewhere (1042).
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <string>

using namespace vcstore;

namespace {

// Tests a range of enumerator values, so the order of the kMtype constants matters: a constant
// placed between the two ends would count as a type kind. The label type is compared separately.
bool is_type_kind(int mtype) {
  return (mtype >= kMtypeElementType && mtype <= kMtypeTriggerType) || mtype == kMtypeLabelType;
}

// The component of a project repository of the site whose root directory element is `element` of `vob`:
// false when there is none.
bool component_of_root(const VobRecord& vob, long long element, VobRecord& pvob, long long& component) {
  // Goes through the site's repositories and stops at the first match. The element's dbid is not
  // enough, since two repositories can use the same number, so the tag reported with the root must
  // match as well.
  for (const VobRecord& r : all_vobs()) {
    ensure_oxa(r);
    for (long long c : oxa_children(r, -1, kOxaComponent)) {
      std::string tag;
      if (component_root(r, c, &tag) == element && tag == vob.tag) {
        pvob = r;
        component = c;
        return true;
      }
    }
  }
  return false;
}

// Renames the selectors of a renamed Oxa object that the registry's views keep.
void rename_view_selectors(const std::string& word, const std::string& old_name, const std::string& new_name,
                           const std::string& tag) {
  // Builds whole selectors, for example "stream:alice_dev@\pvob" to "stream:alice_work@\pvob". The
  // comparison is exact, so a name that merely begins the same way is left alone, and the leading
  // word keeps a stream's rename out of activity selectors.
  const std::string from = word + ":" + old_name + "@" + tag, to = word + ":" + new_name + "@" + tag;
  for (const char* sql : {"UPDATE view SET stream = ?2 WHERE stream = ?1",
                          "UPDATE view SET activity = ?2 WHERE activity = ?1"}) {
    SqliteStmt q(site_db().handle(), sql);
    q.bind_utf8(1, from).bind_utf8(2, to).run();
  }
}

}  // namespace

// Checks the kind, the wanted name, the rights and the uniqueness first, then opens a change and
// writes, so a refused rename has changed no row.
int SUM_NamedObject::set_name(const SUM_String& name, const char*) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_NamedObject::set_name", vob(), [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(dbid());
    const ObjectRow row = object_row(r, object);
    const std::string wanted = name.string();
    const bool oxa = row.mtype == kMtypeOxaObject || row.mtype == kMtypeBaseline;
    if (!is_type_kind(row.mtype) && row.mtype != kMtypeReplica && !oxa) return TBS_ST_INVALID;
    // The limit is in bytes: 255 pass and 256 are refused. The characters '@' and ':' separate the
    // parts of a selector, so a name holding one could not be told from them.
    if (wanted.empty() || wanted.size() > 255 || wanted.find_first_of("@:/\\ \t\n") != std::string::npos)
      return TBS_ST_INVALID;
    require_object_owner(r, object);
    check_changeable(r, object);
    // Comes after the rights checks, so even a rename to the present name needs them, and before
    // the uniqueness checks, which would otherwise find the object itself.
    if (wanted == row.name) return 0;
    int kind = 0;
    if (oxa) {
      ensure_oxa(r);
      kind = oxa_row(r, object).kind;
      // Oxa names are unique per kind within the repository, so an activity may share its name
      // with a stream.
      if (find_oxa(r, kind, wanted)) return TBS_ST_INVALID;
    } else {
      SqliteStmt taken(vob_meta_db(r.storage).handle(),
                       "SELECT 1 FROM object WHERE mtype = ?1 AND name = ?2");
      taken.bind(1, row.mtype).bind_utf8(2, wanted);
      if (taken.step()) return TBS_ST_INVALID;
    }
    MetaChange t(r);
    SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE object SET name = ?2 WHERE dbid = ?1");
    q.bind(1, object).bind_utf8(2, wanted).run();
    // A replica's name is stored in two tables, and both have to be updated in the same change.
    if (row.mtype == kMtypeReplica) {
      SqliteStmt rq(vob_meta_db(r.storage).handle(), "UPDATE replica SET name = ?2 WHERE dbid = ?1");
      rq.bind(1, object).bind_utf8(2, wanted).run();
    }
    // Views refer to streams and activities by selector text, not by dbid, so their registry rows
    // must follow the rename. Kinds without a selector word are skipped.
    if (oxa && oxa_kind_word(kind) != nullptr)
      rename_view_selectors(oxa_kind_word(kind), row.name, wanted, r.tag);
    t.commit();
    return 0;
  });
}

int SUM_Element::is_crde(bool* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  *answer = false;
  return with_record("SUM_Element::is_crde", vob(), [&](const VobRecord& r) -> int {
    object_row(r, static_cast<long long>(dbid()));
    VobRecord pvob;
    long long component = 0;
    *answer = component_of_root(r, static_cast<long long>(dbid()), pvob, component);
    return 0;
  });
}

// The output is reset first, so a failure leaves a null component. The handle is made from the
// project repository where the component was found, not from the repository of the element.
int SUM_Component::construct_from_crde(const SUM_Element& crde, int, SUM_Component& out) {
  out = SUM_Component();
  if (crde.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Component::construct_from_crde", crde.vob(), [&](const VobRecord& r) -> int {
    VobRecord pvob;
    long long component = 0;
    if (!component_of_root(r, static_cast<long long>(crde.dbid()), pvob, component)) return TBS_ST_NOT_FOUND;
    out = SUM_Component(vob_handle_of(pvob), static_cast<vob_dbid_t>(component));
    return 0;
  });
}

// The path is the tag of the repository that holds the root directory; the element id returned by
// component_root is not needed here.
int SUM_Component::crde_path(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Component::crde_path", vob(), [&](const VobRecord& r) -> int {
    ensure_oxa(r);
    if (oxa_row(r, static_cast<long long>(dbid())).kind != kOxaComponent) return TBS_ST_INVALID;
    std::string tag;
    component_root(r, static_cast<long long>(dbid()), &tag);
    out.assign(tag);
    return 0;
  });
}

// Stores an empty activity for the view after the check of the caller's right to change it. The
// view is looked up by uuid in the registry, so no repository record is involved. Both arguments
// are ignored.
int SUM_View::unset_activity(int, const char*) const {
  if (is_null()) return TBS_ST_INVALID;
  return vcs_call("SUM_View::unset_activity", [&]() -> int {
    ViewRecord view;
    if (!find_view_by_uuid(uuid_, view)) return TBS_ST_NOT_FOUND;
    require_view_change(view);
    update_view_activity(view.id, std::string());
    return 0;
  });
}
