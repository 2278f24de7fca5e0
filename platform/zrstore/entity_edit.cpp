/*
 * Opens an edit by running a series of checks and then setting the record's editable flag, which
 * it can reach as a friend of AdEntity. The flag is the only thing changed, and it is set last, so
 * a refused call leaves the record as it was.
 */
#include "platform/zrstore/entity_edit.h"

#include "platform/zrstore/ad_metadata.h"
#include "platform/zrstore/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>

void EditEntity(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action) {
  zrstore::ad_entry([&] {
    if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session.");
    // The lambda always throws, so the checks after a refusal can rely on what was tested, such as
    // record and action not being null.
    auto refuse = [](const std::u16string& text) { throw PaMsgException(zr_msg::kInvalidArgument, text); };
    if (!record || !action) refuse(u"No record or no action to edit it with.");
    // Definitions are compared by address, so an equal name is not enough.
    if (action->GetEntityDef() != record->GetEntityDef())
      refuse(u"The action " + action->GetName() + u" is not an action of " + record->GetEntityDefName() +
             u".");
    if (action->GetType() != zr_action_type::kModify && action->GetType() != zr_action_type::kChangeState)
      refuse(u"The action " + action->GetName() + u" does not edit a stored record.");
    if (record->IsEditable())
      refuse(u"The record " + record->GetDisplayName() + u" is already being edited.");
    // Source states matter only for change-state actions, and one that lists none is refused in
    // any state. With Submitted as the only source state, a record in Closed is refused.
    const std::vector<std::u16string>& from = action->GetSourceStateNames();
    if (action->GetType() == zr_action_type::kChangeState &&
        std::find(from.begin(), from.end(), record->GetStateName()) == from.end())
      refuse(u"The action " + action->GetName() + u" does not apply in the state " + record->GetStateName() +
             u".");
    // From here on a second EditEntity is refused until the flag is cleared.
    record->editable_ = true;
  });
}
