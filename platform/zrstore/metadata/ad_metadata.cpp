/*
 * Answers questions about a loaded schema whose definitions refer to one another by plain
 * pointers; ShareName alone changes a definition here. Look-ups by type or role scan a record
 * type's vectors in stored order and give the first match or null, so order decides between
 * duplicates. Fields and actions find their hooks and states through the record type they belong
 * to. GetFieldPath chains field look-ups across reference fields into an AdFieldPath, whose last
 * step alone settles the data kind and whether queries may show or filter on it.
 */
#include "platform/zrstore/metadata/ad_metadata.h"

#include "platform/zrstore/metadata/ad_field_path.h"
#include "platform/zrstore/zr_types.h"

#include <atomic>
#include <cstddef>

using zrstore::find_named;

namespace {

// The name's text on cache lines of its own, so that the count before it shares its line with nothing else.
struct alignas(64) AlignedName {
  explicit AlignedName(const std::u16string& name) : text(name) {}
  std::u16string text;
};

// The calling thread's copy among `copies`, the same one for the thread's life.
size_t thread_copy(size_t copies) {
  // Each thread draws a number on its first call and keeps it. Relaxed order is enough because
  // only the number itself matters; no other data is published through it. With 16 copies, the
  // threads numbered 3 and 19 both use copy 3.
  static std::atomic<size_t> next{0};
  thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine % copies;
}

}  // namespace

void AdFieldDef::ShareName() {
  for (std::shared_ptr<const std::u16string>& copy : shared_names_) {
    auto owner = std::make_shared<const AlignedName>(GetName());
    // The pointer aims at the text but shares ownership of the whole AlignedName, so the text
    // lasts until the last holder of this copy lets go, even after the definition is gone.
    copy = std::shared_ptr<const std::u16string>(owner, &owner->text);
  }
}

// Returns a reference to the slot, so a count rises only when the caller copies the pointer. The
// slots are null until ShareName has run.
const std::shared_ptr<const std::u16string>& AdFieldDef::GetSharedName() const {
  return shared_names_[thread_copy(kSharedNameCopies)];
}

int AdFieldDef::GetRequiredness(const std::u16string& state) const {
  for (const auto& entry : state_requiredness_)
    if (entry.first == state) return entry.second;
  return requiredness_;
}

std::vector<std::u16string> AdEntityDef::GetStateDefNames() const {
  std::vector<std::u16string> names;
  for (const AdStateDef* state : states_) names.push_back(state->GetName());
  return names;
}

const AdStateDef* AdEntityDef::LookupStateDef(const std::u16string& name) const {
  return find_named(states_, name);
}

// The index serves only while it covers the present number of fields; otherwise the look-up falls
// back to scanning the vector.
const AdFieldDef* AdEntityDef::LookupFieldDef(const std::u16string& name) const {
  return field_names_.covers(fields_.size()) ? field_names_.find(fields_, name) : find_named(fields_, name);
}

const AdFieldDef* AdEntityDef::GetSystemFieldDef(int role) const {
  // Role 0 marks ordinary fields, so asking for 0 yields null instead of the first ordinary field.
  for (const AdFieldDef* f : fields_)
    if (role != 0 && f->GetSystemRole() == role) return f;
  return nullptr;
}

const AdActionDef* AdEntityDef::LookupActionDef(const std::u16string& name) const {
  return find_named(actions_, name);
}

const AdActionDef* AdEntityDef::LookupActionDef(int action_type) const {
  for (const AdActionDef* action : actions_)
    if (action->GetType() == action_type) return action;
  return nullptr;
}

const AdFormDef* AdEntityDef::LookupFormDef(const std::u16string& name) const {
  return find_named(forms_, name);
}

const AdHookDef* AdEntityDef::LookupHookDef(const std::u16string& name) const {
  return find_named(hooks_, name);
}

std::vector<const AdFieldDef*> AdEntityDef::GetFieldDefs(int filter) const {
  std::vector<const AdFieldDef*> out;
  // Any filter value other than kUserFields keeps every field.
  for (const AdFieldDef* field : fields_)
    if (filter != kUserFields || !field->IsSystemOwned()) out.push_back(field);
  return out;
}

std::vector<const AdFieldDef*> AdEntityDef::GetUniqueKeyFieldDefs() const {
  std::vector<const AdFieldDef*> out;
  for (const AdFieldDef* field : fields_)
    if (field->IsUniqueKey()) out.push_back(field);
  return out;
}

// ---- choices, hooks and references of fields

bool AdFieldDef::IsChoiceListDefined() const {
  return choice_list_ != nullptr || LookupHookDef(kChoiceListHook) != nullptr;
}

const AdHookDef* AdFieldDef::LookupHookDef(int hook_type) const {
  int trigger = 0;
  switch (hook_type) {
    case kChoiceListHook: trigger = zr_hook_trigger::kFieldChoiceList; break;
    case kValueChangedHook: trigger = zr_hook_trigger::kFieldValueChanged; break;
    case kValidationHook: trigger = zr_hook_trigger::kFieldValidation; break;
    default: return nullptr;
  }
  // Hooks are stored with the record type, not the field, so the match is on this very
  // definition's address as well as the trigger.
  for (const AdHookDef* hook : GetEntityDef()->GetHookDefs())
    if (hook->GetFieldDef() == this && hook->GetTrigger() == trigger) return hook;
  return nullptr;
}

bool AdFieldDef::CanBeSecurityContext() const {
  return type_ == zr_field_type::kReference && reference_ != nullptr && reference_->CanBeSecurityContext();
}

bool AdFieldDef::IsSecurityContext() const {
  return CanBeSecurityContext() && reference_->IsSecurityContext();
}

// ---- states and forms of actions

bool AdActionDef::IsLegalToHaveDestStateDef() const {
  // Stateless types and families have no states to move into, whatever the action's type.
  if (GetEntityDef()->GetType() != zr_entity_kind::kStateful) return false;
  switch (type_) {
    case zr_action_type::kSubmit:
    case zr_action_type::kChangeState:
    case zr_action_type::kDuplicate:
    case zr_action_type::kUnduplicate:
    case zr_action_type::kImport: return true;
    default: return false;
  }
}

// Null has two causes: the action names no destination, or the name matches no state of the record
// type.
const AdStateDef* AdActionDef::LookupDestStateDef() const {
  return to_.empty() ? nullptr : GetEntityDef()->LookupStateDef(to_);
}

bool AdActionDef::IsLegalToHaveSourceStateDefs() const {
  return GetEntityDef()->GetType() == zr_entity_kind::kStateful && type_ != zr_action_type::kSubmit &&
         type_ != zr_action_type::kImport;
}

std::vector<const AdStateDef*> AdActionDef::GetSourceStateDefs(int) const {
  std::vector<const AdStateDef*> states;
  // Names that match no state are skipped, so the result can be shorter than GetSourceStateNames,
  // or empty although HasSourceStateDefs is true.
  for (const std::u16string& name : from_)
    if (const AdStateDef* state = GetEntityDef()->LookupStateDef(name)) states.push_back(state);
  return states;
}

// ---- record types

const AdActionDef* AdEntityDef::GetSubmitActionDef() const {
  return LookupActionDef(zr_action_type::kSubmit);
}

const AdFormDef* AdEntityDef::LookupDefaultFormDef() const {
  for (const AdFormDef* form : forms_)
    if (form->GetType() == zr_form_type::kRecord) return form;
  return forms_.empty() ? nullptr : forms_.front();
}

std::shared_ptr<AdFieldPath> AdEntityDef::GetFieldPath(const std::u16string& field_path, int) const {
  std::vector<const AdFieldDef*> steps;
  // A family has no fields of its own: its paths are those of its first member.
  const AdEntityDef* current = family_ && !members_.empty() ? members_.front() : this;
  size_t start = 0;
  for (;;) {
    // For "a.b" the first turn finds the dot at 1, looks up "a" and moves start to 2; the second
    // finds no dot, looks up "b" and ends the loop.
    const size_t dot = field_path.find(u'.', start);
    const AdFieldDef* field =
        current == nullptr ? nullptr
                           : current->LookupFieldDef(field_path.substr(
                                 start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
    if (field == nullptr) return nullptr;
    steps.push_back(field);
    if (dot == std::u16string::npos) break;
    start = dot + 1;
    // Null after a field that leads nowhere, so a further step makes the next turn return null. A
    // family reached here is not replaced by its first member, as the starting type is.
    current = field->GetReferenceEntityDef();
  }
  return std::make_shared<AdFieldPath>(std::move(steps));
}

// ---- field paths

AdFieldPath::AdFieldPath(const AdFieldDef* field) : AdFieldPath(std::vector<const AdFieldDef*>{field}) {}

// Needs at least one step, since GetFieldDef takes the last one. The loop reads steps_ because the
// parameter has been moved from.
AdFieldPath::AdFieldPath(std::vector<const AdFieldDef*> steps) : steps_(std::move(steps)) {
  for (const AdFieldDef* step : steps_) {
    if (!text_.empty()) text_ += u'.';
    text_ += step->GetName();
  }
}

int AdFieldPath::GetDataKind() const {
  switch (GetFieldDef()->GetFieldType()) {
    case zr_field_type::kInt:
    case zr_field_type::kDbId: return kNumber;
    case zr_field_type::kFloat: return kFloat;
    case zr_field_type::kDateTime: return kDateTime;
    case zr_field_type::kReference: return kReference;
    case zr_field_type::kReferenceList:
    case zr_field_type::kAttachmentList:
    case zr_field_type::kJournal: return kList;
    default: return kText;
  }
}

// Looser than AdIsFieldPathLegalForQuery: a path ending in a journal passes here and is refused
// there.
bool AdFieldPath::IsAvailableForQueries() const {
  return GetFieldDef()->GetFieldType() != zr_field_type::kAttachmentList;
}

bool AdIsFieldPathLegalForQuery(const AdFieldPathPtr& path) {
  if (!path) return false;
  int type = path->GetFieldDef()->GetFieldType();
  return type != zr_field_type::kAttachmentList && type != zr_field_type::kJournal;
}

bool AdIsFieldPathLegalForFilter(const AdSessionPtr& session, const AdFieldPathPtr& path) {
  // The session is only tested for null. A single reference passes, as its kind is kReference, not
  // kList.
  return session && path && path->GetDataKind() != AdFieldPath::kList;
}
