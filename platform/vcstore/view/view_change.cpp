#include "platform/vcstore/view/view_change.h"

#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"

namespace vcstore {

void require_view_change(const ViewRecord& view) { require_owner_or_admin(view.owner); }

}  // namespace vcstore
