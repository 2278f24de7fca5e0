/*
 * Compares the identity in force with an owner's login and turns a mismatch into a printed reason
 * and a VcsError. Views and integration objects share the same test and refusal, so the two rules
 * cannot drift apart.
 */
#include "platform/vcstore/view/view_change.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"

#include <string>

namespace vcstore {

namespace {

// An unknown identity is refused even if its login equals the owner's. The identity is read anew
// at each call.
bool owner_or_admin(const std::string& owner) {
  const Identity id = current_identity();
  return id.known && (id.administrator || id.login == owner);
}

// The one refusal of both rules.
void refuse_unless_owner(const std::string& what, const std::string& name, const std::string& owner) {
  if (owner_or_admin(owner)) return;
  // Printed before the throw, because the exception's text names neither the object nor its owner.
  imsg_print(IMSG_KIND_ERROR, "%s \"%s\" belongs to %s: only its owner or an administrator may change it.\n",
             IMSG_NO_CATALOGUE, what.c_str(), name.c_str(), owner.c_str());
  throw VcsError(TBS_ST_PERMISSION_DENIED, "permission denied");
}

}  // namespace

bool view_changeable(const ViewRecord& view) { return owner_or_admin(view.owner); }

void require_view_change(const ViewRecord& view) { refuse_unless_owner("The view", view.tag, view.owner); }

void require_oxa_change(const OxaRow& object) {
  // A kind without a word of its own is called "object" in the message.
  const char* word = oxa_kind_word(object.kind);
  refuse_unless_owner(std::string("The ") + (word != nullptr ? word : "object"), object.name, object.owner);
}

}  // namespace vcstore
