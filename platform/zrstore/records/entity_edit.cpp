/*
 * Carries a record through an edit: opening it under an action, changing fields, running hooks,
 * validating, storing or reverting, and following duplicate links. An edit lives in the in-memory
 * value and reference maps, beside a snapshot of the originals, until Commit writes it in one
 * transaction. A field change is checked first, then stored, then followed by value-changed hooks,
 * revalidation and callbacks, which share one list of changed field ids. The setters need an edit
 * opened by begin_edit and answer a refusal as text, while Commit and the free functions that open
 * edits throw it. Commit and Revert both close the edit through end_edit.
 */
#include "platform/zrstore/records/entity_edit.h"

#include "platform/zrstore/ad_date_time.h"
#include "platform/zrstore/float_text.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/metadata/ad_metadata_mgr.h"
#include "platform/zrstore/records/history_log.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <set>

using zrstore::ad_entry;
using zrstore::ad_read_entry;
using zrstore::StoreDb;
using zrstore::StoreStmt;

namespace {

// How change_value treats the text: kSet replaces the whole contents, kAdd appends to a list
// field, kDelete removes one matching entry.
enum ChangeHow { kSet, kAdd, kDelete };

// The attribute tells the compiler that nothing after a call is reached, so a null check that ends
// in refuse can be followed directly by uses of the pointer.
[[noreturn]] void refuse(const std::u16string& text) { throw PaMsgException(zr_msg::kInvalidArgument, text); }

// The current time as the object model's text, in the process's zone for field values or in UTC for history.
std::u16string now_text(bool utc) {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The _r variants fill the local struct instead of a buffer shared by the whole process, which
  // another thread could overwrite between the conversion and strftime.
  if (utc)
    gmtime_r(&now, &parts);
  else
    localtime_r(&now, &parts);
  // The pattern gives 19 characters for a four-digit year, so 32 bytes hold it with its
  // terminator.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
  return zrstore::from_utf8(buffer);
}

bool is_list_type(int type) {
  return type == zr_field_type::kReferenceList || type == zr_field_type::kJournal;
}

// Accepts decimal text that fits an int. "12a" fails because the parse stops at the a,
// "2147483648" parses as long long but exceeds INT_MAX, and " 5" fails only through the search for
// blanks, since strtoll skips leading ones.
bool is_integer_text(const std::u16string& text) {
  std::string narrow = zrstore::to_utf8(text);
  if (narrow.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a leftover error would
  // make a valid number look out of range.
  errno = 0;
  long long value = std::strtoll(narrow.c_str(), &end, 10);
  return *end == '\0' && errno == 0 && value >= INT_MIN && value <= INT_MAX &&
         narrow.find_first_of(" \t\n") == std::string::npos;
}

// Keeps the ids in the order they were first added; notify calls the callbacks in that order and
// at most once per field.
void add_once(std::vector<int>& ids, int id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Splits at newlines and drops empty lines: "a\n\nb" gives a and b, and an empty text gives no
// lines. After the last line start becomes size + 1, which ends the loop.
std::vector<std::u16string> lines_of(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A stored record of the type (or of a member of a family) with the name; 0 when there is none.
int find_record_id(zrstore::UserDatabase& u, const AdEntityDef* type, const std::u16string& name) {
  // A family is searched member by member in the order of its definition, and the first hit wins
  // when two members hold a record of the same name.
  std::vector<const AdEntityDef*> types =
      type->IsFamily() ? type->GetFamilyMembers() : std::vector<const AdEntityDef*>{type};
  for (const AdEntityDef* t : types) {
    StoreStmt s(u.db(), "SELECT id FROM entity WHERE entity_def_id = ?1 AND name = ?2");
    s.bind(1, t->GetDbId()).bind(2, name);
    if (s.step()) return s.int32(0);
  }
  return 0;
}

// An action without source states applies in every state, including the empty state name of a
// record that has none.
bool action_applies_in(const AdActionDef* action, const std::u16string& state) {
  const std::vector<std::u16string>& from = action->GetSourceStateNames();
  return from.empty() || std::find(from.begin(), from.end(), state) != from.end();
}

}  // namespace

namespace zrstore {

// The free functions of the edit life cycle reach the record's edit through here.
class EntityEditor {
 public:
  static void begin(AdEntity& record, const AdActionDef* action) { record.begin_edit(action); }
  // Notes what Commit has to do with the duplicate link: an original other than 0 writes it,
  // unmark deletes it. Nothing reaches the database before that, and end_edit resets both.
  static void mark(AdEntity& record, int original, bool unmark) {
    record.duplicate_of_ = original;
    record.unmark_duplicate_ = unmark;
  }
  static std::u16string fire(AdEntity& record, const std::vector<const AdHookDef*>& hooks) {
    return record.fire_hooks(hooks);
  }
};

}  // namespace zrstore

// ---- Look-ups of the edit ----

const AdFieldDef* AdEntity::require_field(const std::u16string& field_name) const {
  // Throws kNotFound for an unknown name, so callers use the result without a null check.
  const AdFieldDef* f = def_->LookupFieldDef(field_name);
  if (!f)
    throw PaMsgException(zr_msg::kNotFound,
                         u"The record type " + def_->GetName() + u" has no field " + field_name + u".");
  return f;
}

// Null for a record without a state, so callers must test the result.
const AdStateDef* AdEntity::LookupState() const {
  return state_.empty() ? nullptr : def_->LookupStateDef(state_);
}

// Answers 0 outside an edit, since action_ has a meaning only while one is open.
int AdEntity::GetActionType() const { return editable_ && action_ ? action_->GetType() : 0; }

const AdActionDef* AdEntity::GetDefaultActionDef() const {
  return def_->LookupActionDef(zr_action_type::kModify);
}

// Combines three sources in order of strength: a system-owned field is read-only, then the rule
// for the record's current state applies, then a validation hook that requires a value of this
// very field raises it to mandatory. Read-only is returned before the hook is looked at, so the
// hook cannot lift it.
int AdEntity::GetFieldRequiredness(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = require_field(field_name);
    if (f->IsSystemOwned()) return zr_requiredness::kReadOnly;
    int requiredness = f->GetRequiredness(state_);
    if (requiredness == zr_requiredness::kReadOnly) return requiredness;
    const AdHookDef* hook = f->LookupHookDef(AdFieldDef::kValidationHook);
    if (hook && hook->GetBehavior() == zr_hook_behavior::kRequireValue && hook->GetTargetFieldDef() == f)
      return zr_requiredness::kMandatory;
    return requiredness;
  });
}

int AdEntity::GetFieldChoiceType(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = require_field(field_name);
    return f->IsChoiceListDefined() ? f->GetChoiceType() : 0;
  });
}

std::vector<std::u16string> AdEntity::GetFieldChoiceList(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = require_field(field_name);
    if (!f->GetChoiceList()) return std::vector<std::u16string>();
    return GetListValues(session_, f->GetChoiceList());
  });
}

// Gives the record ids as decimal text in the order of the field's entries; a field without
// references gives an empty list.
std::vector<std::u16string> AdEntity::GetRefFieldDbIds(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = require_field(field_name);
    std::vector<std::u16string> ids;
    auto found = references_.find(f->GetDbId());
    if (found != references_.end())
      for (int id : *found->second) ids.push_back(zrstore::decimal(id));
    return ids;
  });
}

std::u16string AdEntity::GetFieldReferencedEntityDefName(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = require_field(field_name);
    const bool reference =
        f->GetFieldType() == zr_field_type::kReference || f->GetFieldType() == zr_field_type::kReferenceList;
    return reference && f->GetReferenceEntityDef() ? f->GetReferenceEntityDef()->GetName() : std::u16string();
  });
}

// Outside an edit the current value is the original one. During an edit the answer comes from the
// snapshot begin_edit took, and a field absent from it is answered without values.
AdFieldInfoPtr AdEntity::GetFieldOriginalValue(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = require_field(field_name);
    if (!editable_) return GetFieldValue(field_name);
    auto values = original_values_.find(f->GetDbId());
    auto refs = original_references_.find(f->GetDbId());
    // These types answer their current value even during an edit; the snapshot serves the others.
    switch (f->GetFieldType()) {
      case zr_field_type::kId:
      case zr_field_type::kState:
      case zr_field_type::kDbId:
      case zr_field_type::kRecordType:
      case zr_field_type::kAttachmentList: return GetFieldValue(field_name);
      default: break;
    }
    return std::make_shared<AdFieldInfo>(
        f->GetSharedName(), f->GetFieldType(),
        values != original_values_.end() ? values->second : AdFieldInfo::SharedValues(),
        refs != original_references_.end() ? refs->second : AdFieldInfo::SharedReferences());
  });
}

// The result follows the order of field_ids, and an id without a definition is left out.
AdFieldInfoSetPtr AdEntity::field_set(const std::vector<int>& field_ids) const {
  std::vector<AdFieldInfoPtr> items;
  for (int id : field_ids) {
    for (const AdFieldDef* f : def_->GetFieldDefs())
      if (f->GetDbId() == id) items.push_back(GetFieldValue(f->GetName()));
  }
  return std::make_shared<AdFieldInfoSet>(std::move(items));
}

// Covers the latest set-value call, with what its hooks changed: start_set_value empties the list
// before the next one. Like the three sets below it is empty outside an edit.
AdFieldInfoSetPtr AdEntity::GetFieldValuesUpdatedThisSetValue() const {
  return ad_read_entry([&] { return field_set(editable_ ? updated_set_value_ : std::vector<int>()); });
}
// Collects over several set-value calls, until BeginNewFieldUpdateGroup empties the list.
AdFieldInfoSetPtr AdEntity::GetFieldValuesUpdatedThisGroup() const {
  return ad_read_entry([&] { return field_set(editable_ ? updated_group_ : std::vector<int>()); });
}
// Leaves out what the hooks set while the edit was being opened, because store_value skips this
// list while initialising_ is on.
AdFieldInfoSetPtr AdEntity::GetFieldValuesUpdatedThisAction() const {
  return ad_read_entry([&] { return field_set(editable_ ? updated_action_ : std::vector<int>()); });
}
// Covers everything since begin_edit, including the values set by default and initialization
// hooks.
AdFieldInfoSetPtr AdEntity::GetFieldValuesUpdatedThisEntireAction() const {
  return ad_read_entry([&] { return field_set(editable_ ? updated_entire_ : std::vector<int>()); });
}

AdFieldInfoSetPtr AdEntity::GetAllFieldValues() const {
  return ad_read_entry([&] {
    std::vector<int> ids;
    for (const AdFieldDef* f : def_->GetFieldDefs()) ids.push_back(f->GetDbId());
    return field_set(ids);
  });
}

// Reads the results of the last revalidation and does not validate again; outside an edit the set
// is empty.
AdFieldInfoSetPtr AdEntity::GetInvalidFieldValues() const {
  return ad_read_entry([&] {
    std::vector<int> ids;
    if (editable_)
      for (const AdFieldDef* f : def_->GetFieldDefs()) {
        auto flags = flags_.find(f->GetDbId());
        if (flags != flags_.end() && flags->second.validation == AdFieldInfo::kInvalid)
          ids.push_back(f->GetDbId());
      }
    return field_set(ids);
  });
}

// A second registration under the same name replaces the first. notify passes the context back as
// given, so what it points to must live as long as the registration, which end_edit does not
// remove.
void AdEntity::SetFieldUpdateCallback(const std::u16string& field_name, AdFieldUpdateCallback callback,
                                      void* context, int) {
  ad_entry([&] {
    require_field(field_name);
    callbacks_[field_name] = Callback{callback, context};
  });
}

void AdEntity::ClearAllFieldUpdateCallbacks() {
  ad_entry([&] { callbacks_.clear(); });
}

// ---- Opening and ending an edit ----

void AdEntity::begin_edit(const AdActionDef* action) {
  editable_ = true;
  action_ = action;
  // The snapshot is taken before any hook runs, so default values count as changes against it.
  // Copying the maps copies only pointers; store_value replaces a field's vector rather than
  // altering it, which keeps the snapshot intact.
  original_values_ = values_;
  original_references_ = references_;
  flags_.clear();
  updated_set_value_.clear();
  updated_group_.clear();
  updated_action_.clear();
  updated_entire_.clear();
  // Records how each field stands before the hooks run. revalidate compares with this baseline, so
  // without it the first pass would mark fields as changed in validity although nothing had
  // happened to them.
  for (const AdFieldDef* f : def_->GetFieldDefs()) {
    std::pair<int, std::u16string> v = field_validation(f);
    AdFieldInfo::EditFlags& flags = flags_[f->GetDbId()];
    flags.validation = v.first;
    flags.message = v.second;
  }
  // What the edit sets up for itself counts as one set-value call of the entire action.
  initialising_ = true;
  std::vector<int> changed;
  // Defaults are for new records only, whose id is 0. They run before the action's own
  // initialization hooks, which can therefore copy or replace them.
  if (dbid_ == 0) run_hooks(zr_hook_trigger::kFieldDefaultValue, nullptr, nullptr, changed);
  run_hooks(zr_hook_trigger::kActionInitialization, nullptr, action, changed);
  // The fields are judged again after all the hooks, as one hook may fill a field that another
  // field's validation depends on.
  revalidate(changed);
  initialising_ = false;
}

// Drops all that belongs to the edit but leaves values_ and references_ as they are: Commit and
// Revert decide whether these are read again, kept or emptied.
void AdEntity::end_edit() {
  editable_ = false;
  pending_attachments_.clear();
  action_ = nullptr;
  duplicate_of_ = 0;
  unmark_duplicate_ = false;
  original_values_.clear();
  original_references_.clear();
  flags_.clear();
  updated_set_value_.clear();
  updated_group_.clear();
  updated_action_.clear();
  updated_entire_.clear();
}

// Starts the account of a new set-value call. Only the per-call list and flags are reset; those of
// the group and the action go on, and the validation results stay because revalidate compares with
// them.
void AdEntity::start_set_value() {
  updated_set_value_.clear();
  for (auto& entry : flags_) {
    entry.second.value_set = false;
    entry.second.validity_set = false;
  }
}

// Starts a new group without touching the per-call or per-action accounts. Throws when no edit is
// open.
void AdEntity::BeginNewFieldUpdateGroup() {
  ad_entry([&] {
    if (!editable_) refuse(u"The record " + name_ + u" is not being edited.");
    updated_group_.clear();
    for (auto& entry : flags_) {
      entry.second.value_group = false;
      entry.second.validity_group = false;
    }
  });
}

// ---- Changing values ----

std::u16string AdEntity::check_value(const AdFieldDef* f, const std::u16string& text, std::u16string& value,
                                     int& reference) const {
  // An empty return text means the value is accepted. The value to store is the given text except
  // for a date alone, which is completed below, and reference stays 0 for types that refer to no
  // record. Callers handle clearing themselves: an empty text given here for a number or a date is
  // refused.
  value = text;
  reference = 0;
  const std::u16string field = u"'" + f->GetName() + u"'";
  switch (f->GetFieldType()) {
    case zr_field_type::kShortString:
      // A maximum of 0 or less sets no limit. The length counts UTF-16 units, so a character
      // outside the basic plane counts as two.
      if (f->GetMaxLength() > 0 && text.size() > static_cast<size_t>(f->GetMaxLength()))
        return u"The value of field " + field + u" is longer than " + zrstore::decimal(f->GetMaxLength()) +
               u" characters.";
      break;
    case zr_field_type::kInt:
      if (!is_integer_text(text))
        return u"The value '" + text + u"' of field " + field + u" is not a whole number.";
      break;
    case zr_field_type::kFloat:
      if (!zrstore::is_float_text(text))
        return u"The value '" + text + u"' of field " + field + u" is not a number.";
      break;
    case zr_field_type::kDateTime: {
      // A date alone ("YYYY-MM-DD", as ISO 8601 allows) is that day at midnight.
      if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') value = text + u" 00:00:00";
      // The completed value is parsed, not the given text. The parsed time serves only as a check,
      // since the field keeps the text.
      AdDateTime time;
      if (!time.ParseDateTime(value, 0) || !time.IsSet())
        return u"The value '" + text + u"' of field " + field + u" is not a date and time.";
      break;
    }
    case zr_field_type::kReference:
    case zr_field_type::kReferenceList: {
      // The name is turned into a record id here, when the value is set; Commit stores that id and
      // not the name. The referenced type may be a family, in which case the members are searched.
      reference = find_record_id(zrstore::session_userdb(session_), f->GetReferenceEntityDef(), text);
      if (reference == 0)
        return u"The value '" + text + u"' of field " + field + u" names no record of type " +
               f->GetReferenceEntityDef()->GetName() + u".";
      break;
    }
    case zr_field_type::kAttachmentList:
      return u"The attachments of field " + field + u" are changed through the attachment calls.";
    default: break;
  }
  // The list binds the value only when the choice type is 1; with another type it is not
  // consulted. The comparison is exact, and date fields are left out of it.
  if (f->GetChoiceList() && f->GetChoiceType() == 1 && f->GetFieldType() != zr_field_type::kDateTime) {
    std::vector<std::u16string> choices = GetListValues(session_, f->GetChoiceList());
    if (std::find(choices.begin(), choices.end(), text) == choices.end())
      return u"The value '" + text + u"' of field " + field + u" is not one of its choices.";
  }
  return std::u16string();
}

// The single place where a field's contents change during an edit, for setters and hooks alike. It
// replaces the whole contents and enters the field in every account of updates; equal contents
// return false and leave the accounts alone.
bool AdEntity::store_value(const AdFieldDef* f, std::vector<std::u16string> values,
                           std::vector<int> references, std::vector<int>& changed) {
  const int id = f->GetDbId();
  auto old_values = values_.find(id);
  auto old_refs = references_.find(id);
  const std::vector<std::u16string> none;
  const std::vector<int> no_refs;
  // A field missing from the maps compares as an empty list, so clearing an empty field is no
  // change.
  if ((old_values != values_.end() ? *old_values->second : none) == values &&
      (old_refs != references_.end() ? *old_refs->second : no_refs) == references)
    return false;
  // An empty field has no entry in the map at all: the validation and the require-value hooks test
  // emptiness by values_.count. A new vector is stored each time because the snapshot of the
  // originals may share the old one.
  if (values.empty())
    values_.erase(id);
  else
    values_[id] = std::make_shared<const std::vector<std::u16string>>(std::move(values));
  if (references.empty())
    references_.erase(id);
  else
    references_[id] = std::make_shared<const std::vector<int>>(std::move(references));
  AdFieldInfo::EditFlags& flags = flags_[id];
  flags.value_set = flags.value_group = flags.value_action = true;
  add_once(updated_set_value_, id);
  add_once(updated_group_, id);
  add_once(updated_entire_, id);
  // Values set while the edit is being opened belong to the entire action but not to the action's
  // own updates.
  if (!initialising_) add_once(updated_action_, id);
  add_once(changed, id);
  // A new stateless record is named by its unique key as its key fields change.
  if (dbid_ == 0 && def_->GetType() == zr_entity_kind::kStateless && f->IsUniqueKey()) name_ = key_name();
  return true;
}

// Joins the first value of each key field with a space, in key order, and skips empty ones:
// "north", nothing and "7" give "north 7". The result is empty when no key field has a value.
std::u16string AdEntity::key_name() const {
  std::u16string name;
  for (const AdFieldDef* key : def_->GetUniqueKeyFieldDefs()) {
    auto v = values_.find(key->GetDbId());
    if (v != values_.end() && !v->second->empty()) name += (name.empty() ? u"" : u" ") + v->second->front();
  }
  return name;
}

std::u16string AdEntity::change_value(const AdFieldDef* f, const std::u16string& text, int how) {
  const int id = f->GetDbId();
  // The change is made on copies, so that a refusal at any point below leaves the record as it
  // was.
  std::vector<std::u16string> values = values_.count(id) ? *values_[id] : std::vector<std::u16string>();
  std::vector<int> references = references_.count(id) ? *references_[id] : std::vector<int>();
  const bool referencing =
      f->GetFieldType() == zr_field_type::kReference || f->GetFieldType() == zr_field_type::kReferenceList;
  if (how == kDelete) {
    // Takes the first of several equal entries and needs an exact match.
    auto found = std::find(values.begin(), values.end(), text);
    if (found == values.end()) return u"The field '" + f->GetName() + u"' has no entry '" + text + u"'.";
    // Values and references run in parallel by position, so the id at the same index must go too.
    // This has to happen before the value is erased, as found is no longer valid after that.
    if (referencing && references.size() == values.size())
      references.erase(references.begin() + (found - values.begin()));
    values.erase(found);
  } else {
    if (how == kAdd && !is_list_type(f->GetFieldType()))
      return u"The field '" + f->GetName() + u"' holds a single value.";
    // Adding splits the text into lines, and so does setting a reference list: "a\nb" gives two
    // entries. Setting a journal keeps the same text as one entry. An empty text gives no entries,
    // so kSet with it clears the field.
    std::vector<std::u16string> entries;
    if (how == kAdd || f->GetFieldType() == zr_field_type::kReferenceList)
      entries = lines_of(text);
    else if (!text.empty())
      entries.push_back(text);
    if (how == kSet) {
      values.clear();
      references.clear();
    }
    // All or nothing: if the third line fails its check, the first two are not stored either.
    for (const std::u16string& entry : entries) {
      std::u16string value;
      int reference = 0;
      std::u16string error = check_value(f, entry, value, reference);
      if (!error.empty()) return error;
      values.push_back(value);
      if (referencing) references.push_back(reference);
    }
  }
  // The accounts of the previous call are reset only now that the change is accepted. Hooks run
  // only if the contents really changed. They write through store_value, so a field set by a hook
  // fires no value-changed hooks of its own and hooks cannot loop. The callbacks come last and see
  // the final values and validity.
  start_set_value();
  std::vector<int> changed;
  if (store_value(f, std::move(values), std::move(references), changed))
    run_hooks(zr_hook_trigger::kFieldValueChanged, f, nullptr, changed);
  revalidate(changed);
  notify(changed);
  return std::u16string();
}

namespace {

// The gate in front of the three setters: an edit must be open, the field must exist and must not
// be read-only. Each failure is answered as text. Hooks do not pass through here, so they can also
// fill fields that are read-only for the user.
template <class Change>
std::u16string edit_entry(AdEntity& record, bool editable, const std::u16string& name, Change change) {
  return ad_entry([&]() -> std::u16string {
    if (!editable) return u"The record " + record.GetDisplayName() + u" is not being edited.";
    const AdFieldDef* f = record.GetEntityDef()->LookupFieldDef(name);
    if (!f) return u"The record type " + record.GetEntityDefName() + u" has no field '" + name + u"'.";
    if (record.GetFieldRequiredness(name) == zr_requiredness::kReadOnly)
      return u"The field '" + name + u"' is read-only.";
    return change(f);
  });
}

}  // namespace

// Replaces the whole contents. Clearing a mandatory field is accepted: the field then counts as
// invalid, and Commit refuses the record until it has a value.
std::u16string AdEntity::SetFieldValue(const std::u16string& field_name, const std::u16string& value, int) {
  return edit_entry(*this, editable_, field_name,
                    [&](const AdFieldDef* f) { return change_value(f, value, kSet); });
}

// Works on reference lists and journals only. It does not look for an equal entry, so adding the
// same text twice gives two entries.
std::u16string AdEntity::AddFieldValue(const std::u16string& field_name, const std::u16string& value, int) {
  return edit_entry(*this, editable_, field_name,
                    [&](const AdFieldDef* f) { return change_value(f, value, kAdd); });
}

// Answers a text when no entry matches. The checks on the type do not run, as nothing new is
// stored.
std::u16string AdEntity::DeleteFieldValue(const std::u16string& field_name, const std::u16string& value,
                                          int) {
  return edit_entry(*this, editable_, field_name,
                    [&](const AdFieldDef* f) { return change_value(f, value, kDelete); });
}

// ---- Hooks ----

std::u16string AdEntity::apply_hook(const AdHookDef* hook, std::vector<int>& changed) {
  // A hook may have no target; the behaviors that set a value then do nothing. The text returned
  // is empty unless a require-value or refuse hook objects.
  const AdFieldDef* target = hook->GetTargetFieldDef();
  auto set_target = [&](const std::u16string& text) {
    if (!target) return;
    std::vector<std::u16string> values;
    std::vector<int> references;
    if (!text.empty()) {
      std::u16string value;
      int reference = 0;
      // A text that does not fit the target is dropped, and the target keeps its old contents
      // without an error. The text is taken as one entry and is not split into lines.
      if (!check_value(target, text, value, reference).empty()) return;
      values.push_back(value);
      // Only a referencing target gets an id from check_value; for other types reference is 0 and
      // the list of references stays empty.
      if (reference) references.push_back(reference);
    }
    store_value(target, std::move(values), std::move(references), changed);
  };
  switch (hook->GetBehavior()) {
    case zr_hook_behavior::kSetValue: set_target(hook->GetArgument()); break;
    // Here the argument is the name of the source field, not a value. An unknown name leaves the
    // target alone, while an empty source clears it.
    case zr_hook_behavior::kCopyValue: {
      const AdFieldDef* source = def_->LookupFieldDef(hook->GetArgument());
      if (source) set_target(GetFieldValue(source->GetName())->GetValue());
      break;
    }
    case zr_hook_behavior::kSetCurrentUser: set_target(zrstore::logged_on_state(session_).user.login); break;
    case zr_hook_behavior::kSetCurrentTime: set_target(now_text(false)); break;
    case zr_hook_behavior::kClearValue: set_target(std::u16string()); break;
    // The argument serves as the message. Callers read an empty text as acceptance, so a hook
    // stops them only with a non-empty argument.
    case zr_hook_behavior::kRequireValue:
      if (target && !values_.count(target->GetDbId())) return hook->GetArgument();
      break;
    case zr_hook_behavior::kRefuse: return hook->GetArgument();
    default: break;
  }
  return std::u16string();
}

// Runs the matching hooks in definition order and stops at the first that objects; what earlier
// hooks set stays set. Changed fields are added to the caller's list.
std::u16string AdEntity::run_hooks(int trigger, const AdFieldDef* field, const AdActionDef* action,
                                   std::vector<int>& changed) {
  for (const AdHookDef* hook : def_->GetHookDefs()) {
    if (hook->GetTrigger() != trigger) continue;
    // A null field or action leaves that filter out, as when all default-value hooks run at once.
    if (field && hook->GetFieldDef() != field) continue;
    if (action && hook->GetActionDef() != action) continue;
    // For the action triggers a null action must not match every hook, as it would by the test
    // above. Here the hook's action has to equal the given one even when that is null.
    if ((trigger == zr_hook_trigger::kActionInitialization || trigger == zr_hook_trigger::kActionValidation ||
         trigger == zr_hook_trigger::kActionCommit) &&
        hook->GetActionDef() != action)
      continue;
    std::u16string error = apply_hook(hook, changed);
    if (!error.empty()) return error;
  }
  return std::u16string();
}

// Judges one field by its present contents and the record's current state, not the state the
// action leads to. The mandatory rule comes first, so its message wins over that of a validation
// hook.
std::pair<int, std::u16string> AdEntity::field_validation(const AdFieldDef* f) const {
  if (f->IsSystemOwned() || f->GetFieldType() == zr_field_type::kAttachmentList)
    return {AdFieldInfo::kValid, std::u16string()};
  const bool empty = !values_.count(f->GetDbId());
  const int requiredness = f->GetRequiredness(state_);
  if (empty && requiredness == zr_requiredness::kMandatory)
    return {AdFieldInfo::kInvalid, u"The field '" + f->GetName() + u"' needs a value."};
  const AdHookDef* hook = f->LookupHookDef(AdFieldDef::kValidationHook);
  // A field that is read-only in this state is not held to its hook, since the user could not
  // correct it.
  if (hook && requiredness != zr_requiredness::kReadOnly) {
    const AdFieldDef* target = hook->GetTargetFieldDef() ? hook->GetTargetFieldDef() : f;
    // Without a target of its own a require-value hook looks at the field it belongs to. A refuse
    // hook makes the field invalid whatever it holds.
    if ((hook->GetBehavior() == zr_hook_behavior::kRequireValue && !values_.count(target->GetDbId())) ||
        hook->GetBehavior() == zr_hook_behavior::kRefuse)
      return {AdFieldInfo::kInvalid, hook->GetArgument()};
  }
  return {AdFieldInfo::kValid, std::u16string()};
}

// Checks every field and not only the changed ones, because a hook can tie one field's validity to
// another's contents.
void AdEntity::revalidate(std::vector<int>& changed) {
  for (const AdFieldDef* f : def_->GetFieldDefs()) {
    std::pair<int, std::u16string> v = field_validation(f);
    AdFieldInfo::EditFlags& flags = flags_[f->GetDbId()];
    if (flags.validation == v.first && flags.message == v.second) continue;
    // Only a turn from valid to invalid or back counts as a change and reaches the callbacks. If
    // just the message differs, the text is replaced quietly.
    if (flags.validation != v.first) {
      flags.validity_set = flags.validity_group = flags.validity_action = true;
      add_once(changed, f->GetDbId());
    }
    flags.validation = v.first;
    flags.message = v.second;
  }
}

void AdEntity::notify(const std::vector<int>& changed) {
  // The callbacks may read the record and register or clear callbacks; they work on a copy of the table.
  const std::map<std::u16string, Callback> callbacks = callbacks_;
  // The value is read at the moment of the call, so a callback sees what the hooks made of the
  // field. Callbacks registered meanwhile take effect at the next change.
  for (int id : changed) {
    for (const AdFieldDef* f : def_->GetFieldDefs()) {
      if (f->GetDbId() != id) continue;
      auto callback = callbacks.find(f->GetName());
      if (callback != callbacks.end() && callback->second.function)
        callback->second.function(this, GetFieldValue(f->GetName()), callback->second.context);
    }
  }
}

std::u16string AdEntity::fire_hooks(const std::vector<const AdHookDef*>& hooks) {
  // Hooks that change values need an edit: a stored record opens one under its modify action.
  if (!editable_) {
    // Hooks that merely require or refuse can run on a record that is not being edited; one hook
    // of another behavior is enough to open an edit. That edit is still open on return, for the
    // caller to commit or revert.
    const AdActionDef* modify = GetDefaultActionDef();
    bool changes = false;
    for (const AdHookDef* hook : hooks)
      changes = changes || (hook->GetBehavior() != zr_hook_behavior::kRequireValue &&
                            hook->GetBehavior() != zr_hook_behavior::kRefuse);
    if (changes) {
      if (!modify) refuse(u"The record " + name_ + u" cannot be edited.");
      begin_edit(modify);
    }
  }
  start_set_value();
  std::vector<int> changed;
  std::u16string error;
  // The loop ends at the first objection, but the steps after it still run: hooks before that one
  // may have changed values that need revalidating and reporting.
  for (const AdHookDef* hook : hooks) {
    error = apply_hook(hook, changed);
    if (!error.empty()) break;
  }
  // Outside an edit the flags are kept empty, and revalidating would fill them.
  if (editable_) revalidate(changed);
  notify(changed);
  return error;
}

// Throws when the hook objects, with the text also left in error. FireRecordHookAlias below only
// hands the text back.
void AdEntity::FireNamedHook(const std::u16string& hook_name, const std::u16string& /*param*/,
                             std::u16string& result, std::u16string& error) {
  ad_entry([&] {
    const AdHookDef* hook = def_->LookupHookDef(hook_name);
    if (!hook || hook->GetTrigger() != zr_hook_trigger::kNamed)
      throw PaMsgException(zr_msg::kNotFound,
                           u"The record type " + def_->GetName() + u" has no named hook " + hook_name + u".");
    error = fire_hooks({hook});
    if (!error.empty()) throw PaMsgException(zr_msg::kInvalidArgument, error);
    result.clear();
  });
}

void FireRecordHookAlias(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action,
                         std::u16string& result, std::u16string& error) {
  ad_entry([&] {
    zrstore::logged_on_state(session);
    if (!record || !action || action->GetEntityDef() != record->GetEntityDef() ||
        action->GetType() != zr_action_type::kRecordScriptAlias)
      refuse(u"The action is not a script alias of the record's type.");
    // Several hooks may belong to one alias action; they run in definition order as one set-value
    // call.
    std::vector<const AdHookDef*> hooks;
    for (const AdHookDef* hook : record->GetEntityDef()->GetHookDefs())
      if (hook->GetTrigger() == zr_hook_trigger::kRecordScriptAlias && hook->GetActionDef() == action)
        hooks.push_back(hook);
    result.clear();
    error = zrstore::EntityEditor::fire(*record, hooks);
  });
}

// ---- Validation and commit ----

std::u16string AdEntity::Validate() {
  return ad_entry([&]() -> std::u16string {
    if (!editable_) return u"The record " + name_ + u" is not being edited.";
    std::vector<int> changed;
    // Brings the flags up to date first, so that the messages gathered below fit the present
    // values.
    revalidate(changed);
    std::u16string text;
    auto line = [&](const std::u16string& l) { text += (text.empty() ? u"" : u"\n") + l; };
    for (const AdFieldDef* f : def_->GetFieldDefs()) {
      const AdFieldInfo::EditFlags& flags = flags_[f->GetDbId()];
      if (flags.validation == AdFieldInfo::kInvalid) line(f->GetName() + u": " + flags.message);
    }
    // Adds one line at most, since run_hooks stops at the first objection.
    std::u16string refused = run_hooks(zr_hook_trigger::kActionValidation, nullptr, action_, changed);
    if (!refused.empty()) line(refused);
    if (def_->GetType() == zr_entity_kind::kStateless) {
      // An empty key is not looked up. A stored record may hold its own name, hence the comparison
      // with dbid_; for a new record that is 0 and any holder is a conflict.
      const std::u16string key = key_name();
      const int holder = key.empty() ? 0 : find_record_id(zrstore::session_userdb(session_), def_, key);
      if (holder != 0 && holder != dbid_)
        line(u"A record of type " + def_->GetName() + u" named " + key + u" exists already.");
    }
    notify(changed);
    return text;
  });
}

// Waits for the record's row, runs the commit hooks, validates, writes everything in one
// transaction and then reads the record back. Refusals are thrown as kCommitRefused, and up to the
// end of the transaction they leave the edit open, so the user can correct it and commit again.
// The text returned is empty.
std::u16string AdEntity::Commit() {
  return ad_entry([&] {
    auto refuse_commit = [](const std::u16string& text) {
      throw PaMsgException(zr_msg::kCommitRefused, text);
    };
    if (!editable_) refuse_commit(u"The record " + name_ + u" is not being edited.");
    const std::u16string held_elsewhere =
        u"The record " + name_ + u" is being stored by another server: try again later.";
    // The row of a stored record that another server holds (it may have stopped in the middle of its
    // commit) is waited for first, up to the lock time-out, with the store lock let go: this process's other
    // calls go on meanwhile, and everything below is looked up again once the lock is back. The transaction
    // then finds the row free but for a commit that took it in between, which it waits for under the lock,
    // again no longer than the lock time-out.
    if (dbid_ != 0) {
      // The shared pointer keeps the database object alive while the store lock is let go and
      // other calls may run.
      std::shared_ptr<const zrstore::UserDatabase> keep =
          zrstore::session_userdb(session_).shared_from_this();
      try {
        if (keep->connections().writer().is_pg()) {
          zrstore::StoreUnlock waiting;
          keep->connections().wait_for_row("SELECT id FROM entity WHERE id = ?1 FOR SHARE", dbid_);
        }
      } catch (const storecommon::PgError& e) {
        if (e.lock_timed_out()) refuse_commit(held_elsewhere);
        throw;
      }
    }
    std::vector<int> changed;
    // The commit hooks run before Validate so that the values they set are validated too.
    // Callbacks hear of these values even if the commit is then refused.
    start_set_value();
    std::u16string refused = run_hooks(zr_hook_trigger::kActionCommit, nullptr, action_, changed);
    notify(changed);
    if (!refused.empty()) refuse_commit(refused);
    std::u16string invalid = Validate();
    if (!invalid.empty()) refuse_commit(invalid);

    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    StoreDb& db = u.db();
    const std::u16string stale =
        u"The record " + name_ +
        u" was changed or deleted since it was read: revert the edit and make it again.";
    const std::u16string name_taken = u"A record of type " + def_->GetName() + u" named ";
    // Names are unique per record type in the table itself: a process that stored the same name after this
    // one looked is refused by the database (a unique violation) with the text of the look-up.
    auto store_name = [&](int record, const std::u16string& text) {
      StoreStmt n(db, "UPDATE entity SET name = ?1 WHERE id = ?2");
      n.bind(1, text).bind(2, record);
      try {
        n.run();
      } catch (const storecommon::PgError& e) {
        if (e.sqlstate() == "23505") refuse_commit(name_taken + text + u" exists already.");
        throw;
      }
    };
    // The new id, name and state are kept in locals until the transaction has committed; a failure
    // before that leaves the members describing the record as it was.
    int id = dbid_;
    std::u16string name = name_;
    std::u16string stored_state = state_;
    try {
      StoreDb::Transaction tx(db);
      const std::u16string old_state = state_;
      std::u16string new_state = state_;
      // An action without a destination state keeps the record in its present one.
      if (action_ && !action_->GetDestStateName().empty()) new_state = action_->GetDestStateName();
      const AdStateDef* state_def = new_state.empty() ? nullptr : def_->LookupStateDef(new_state);
      if (id == 0) {
        // The name of a stateful record contains the id, which only the insert yields. The row
        // therefore starts under a temporary name that store_name replaces within the same
        // transaction.
        StoreStmt e(db, "INSERT INTO entity(entity_def_id, name, state_id) VALUES(?1, ?2, ?3) RETURNING id");
        e.bind(1, def_->GetDbId())
            .bind(2, u"\n new record")
            .bind_id_or_null(3, state_def ? state_def->GetDbId() : 0);
        if (!e.step()) throw zrstore::StoreError("the new record got no id");
        id = e.int32(0);
        if (def_->GetType() == zr_entity_kind::kStateful) {
          char digits[16];
          // Pads the id to eight digits behind the database name: id 42 in a database named "PR"
          // becomes "PR00000042". StringIdToDbId takes this form apart again.
          std::snprintf(digits, sizeof digits, "%08d", id);
          name = u.settings().name + zrstore::from_utf8(digits);
        } else {
          name = key_name();
          if (name.empty()) refuse_commit(u"A record of type " + def_->GetName() + u" needs its unique key.");
        }
        // Looked up before store_name gives the row its name, as the record would otherwise find
        // itself.
        if (find_record_id(u, def_, name) != 0) refuse_commit(name_taken + name + u" exists already.");
        store_name(id, name);
      } else {
        // Stored only over the version the edit's values were read at. The row stays locked to the end of the
        // transaction: a second writer of the record, in this process or another, waits for it and then finds
        // the version moved on and no row to change.
        StoreStmt e(db,
                    "UPDATE entity SET state_id = ?1, lock_version = lock_version + 1 WHERE id = ?2 AND "
                    "lock_version = ?3");
        e.bind_id_or_null(1, state_def ? state_def->GetDbId() : 0).bind(2, id).bind(3, lock_version_);
        e.run();
        if (e.changes() == 0) refuse_commit(stale);
        zrstore::stop_point("commit-row-locked");
        // A changed key renames a stored stateless record. With an empty key it keeps its old
        // name.
        if (def_->GetType() == zr_entity_kind::kStateless && !key_name().empty() && key_name() != name) {
          name = key_name();
          store_name(id, name);
        }
        // The field values are written anew as a whole: all old rows go, and the loop below
        // inserts the present contents. Cleared fields have no entry in values_ and so end up
        // without rows.
        StoreStmt d(db, "DELETE FROM field_value WHERE entity_id = ?1");
        d.bind(1, id);
        d.run();
      }
      // One row per entry, with position keeping the order within the field. A reference stores
      // the id and a null text: a list naming records 7 and 9 gives positions 0 and 1 with ids 7
      // and 9. Other entries store the text and a null reference.
      for (const auto& entry : values_) {
        auto refs = references_.find(entry.first);
        for (size_t i = 0; i < entry.second->size(); ++i) {
          StoreStmt v(db,
                      "INSERT INTO field_value(entity_id, field_id, position, value, ref_entity_id) "
                      "VALUES(?1, ?2, ?3, ?4, ?5)");
          v.bind(1, id).bind(2, entry.first).bind(3, static_cast<long long>(i));
          if (refs != references_.end() && i < refs->second->size() && (*refs->second)[i] != 0)
            v.bind_null(4).bind(5, (*refs->second)[i]);
          else
            v.bind(4, (*entry.second)[i]).bind_null(5);
          v.run();
        }
      }
      // A record has one original at most: marking it again replaces the link instead of adding a
      // second.
      if (duplicate_of_ != 0) {
        StoreStmt l(db,
                    "INSERT INTO duplicate_link(duplicate_id, original_id) VALUES(?1, ?2) "
                    "ON CONFLICT(duplicate_id) DO UPDATE SET original_id = excluded.original_id");
        l.bind(1, id).bind(2, duplicate_of_);
        l.run();
      }
      if (unmark_duplicate_) {
        StoreStmt l(db, "DELETE FROM duplicate_link WHERE duplicate_id = ?1");
        l.bind(1, id);
        l.run();
      }
      // Part of the same transaction, so a change and its history entry are stored together or not
      // at all.
      zrstore::append_history(
          db, zrstore::HistoryEntry{id, def_->GetDbId(), action_ ? action_->GetName() : u"", state.user.login,
                                    now_text(true), old_state, new_state});
      // Attachments need the record's id, which a new record has only after the insert above.
      store_pending_attachments(u, id);
      stored_state = new_state;
      tx.commit();
    } catch (const storecommon::PgError& e) {
      // The server gave up one of two transactions that waited for each other: this one stored nothing.
      if (e.sqlstate() == "40001" || e.sqlstate() == "40P01") refuse_commit(stale);
      // Another server held the record's row past the lock time-out (it may have stopped while storing it):
      // nothing was stored, and the wait did not hold this process's store lock any longer.
      if (e.lock_timed_out()) refuse_commit(held_elsewhere);
      throw;
    }
    dbid_ = id;
    name_ = name;
    end_edit();
    // The record is stored: a failure to read it back (the database went away just after the commit) must
    // not answer the commit as failed. The record then shows what the edit stored, at the version it was
    // read at, so that a later edit of it is refused as stale until it is read again, never stored over a
    // change it did not see.
    const auto stored_values = values_;
    const auto stored_references = references_;
    const bool duplicate = duplicate_;
    // An edit read at version 4 leaves the row at 5. If the reading back fails, the record stays
    // at 4, and its next commit finds no row with that version.
    const long long read_version = lock_version_;
    try {
      load();
    } catch (const storecommon::StoreError&) {
      // Every member is set again because load may have replaced some of them before it threw.
      name_ = name;
      state_ = stored_state;
      duplicate_ = duplicate;
      lock_version_ = read_version;
      values_ = stored_values;
      references_ = stored_references;
    }
    return std::u16string();
  });
}

// Does nothing when no edit is open. A stored record is read again from the database rather than
// reset from the snapshot, so it also picks up its current version and what others stored
// meanwhile. A new record has nothing to read and is left empty and closed.
void AdEntity::Revert() {
  ad_entry([&] {
    if (!editable_) return;
    if (dbid_ != 0) {
      end_edit();
      load();
    } else {
      values_.clear();
      references_.clear();
      end_edit();
    }
  });
}

// ---- Duplicates ----

bool AdEntity::IsDuplicate() const { return dbid_ != 0 && duplicate_; }

bool AdEntity::HasDuplicates() const {
  return ad_read_entry([&] {
    StoreStmt s(zrstore::session_userdb(session_).db(),
                "SELECT 1 FROM duplicate_link WHERE original_id = ?1");
    s.bind(1, dbid_);
    return dbid_ != 0 && s.step();
  });
}

namespace {

// Each link carries the given parent and one duplicate with its type; the order is that of the
// duplicates' ids.
std::vector<AdLink> direct_duplicates(zrstore::UserDatabase& u, int parent_def, int parent) {
  StoreStmt s(u.db(),
              "SELECT e.entity_def_id, l.duplicate_id FROM duplicate_link l JOIN entity e ON e.id = "
              "l.duplicate_id WHERE l.original_id = ?1 ORDER BY l.duplicate_id");
  s.bind(1, parent);
  std::vector<AdLink> links;
  while (s.step()) links.emplace_back(parent_def, parent, s.int32(0), s.int32(1));
  return links;
}

}  // namespace

// Gives the direct duplicates only; GetAllDuplicates also follows the duplicates of duplicates.
AdLinkSetPtr AdEntity::GetDuplicates() const {
  return ad_read_entry([&] {
    return std::make_shared<std::vector<AdLink>>(
        direct_duplicates(zrstore::session_userdb(session_), def_->GetDbId(), dbid_));
  });
}

AdLinkSetPtr AdEntity::GetAllDuplicates() const {
  return ad_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    auto all = std::make_shared<std::vector<AdLink>>();
    // Starting with the record itself and visiting each id once makes the walk end even if links
    // form a circle.
    std::set<int> seen{dbid_};
    std::vector<AdLink> pending = direct_duplicates(u, def_->GetDbId(), dbid_);
    // Walks level by level: if 2 and 3 duplicate 1, and 4 duplicates 2, record 1 gives 2, 3, 4.
    // The list grows during the loop, hence the index and the copy of the link, as a reference
    // could dangle after push_back.
    for (size_t i = 0; i < pending.size(); ++i) {
      const AdLink link = pending[i];
      if (!seen.insert(link.GetChildEntityId()).second) continue;
      all->push_back(link);
      for (const AdLink& next : direct_duplicates(u, link.GetChildEntityDefId(), link.GetChildEntityId()))
        pending.push_back(next);
    }
    return all;
  });
}

// Builds a new record object on each call. Throws kNotFound for a new record, for one without a
// link, and when the original's type is not known to the database object.
AdEntityPtr AdEntity::GetOriginal() const {
  return ad_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    StoreStmt s(u.db(),
                "SELECT e.entity_def_id, l.original_id FROM duplicate_link l JOIN entity e ON e.id = "
                "l.original_id WHERE l.duplicate_id = ?1");
    s.bind(1, dbid_);
    const AdEntityDef* def = nullptr;
    if (dbid_ == 0 || !s.step() || !(def = u.entity_def_by_id(s.int64(0))))
      throw PaMsgException(zr_msg::kNotFound, u"The record " + name_ + u" duplicates no record.");
    return std::make_shared<AdEntity>(session_, def, s.int32(1));
  });
}

// Gives the original's display name, not its number, and throws as GetOriginal does when there is
// none.
std::u16string AdEntity::GetOriginalId() const {
  return ad_read_entry([&] { return GetOriginal()->GetDisplayName(); });
}

// Takes the first of the session's replicas, or an empty text when it has none.
std::u16string AdEntity::GetMasterReplicaName() const {
  return ad_read_entry([&] {
    const zrstore::SessionState& state = zrstore::logged_on_state(session_);
    return state.replicas.empty() ? std::u16string() : state.replicas.front().GetName();
  });
}

// ---- Free functions ----

namespace {

// The checks every edit of a stored record makes before it opens.
void check_edit(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action) {
  if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session.");
  zrstore::logged_on_state(session);
  if (!record || !action) refuse(u"No record or no action to edit it with.");
  if (record->GetDbId() == 0) refuse(u"A new record is edited by the action it was built with.");
  if (action->GetEntityDef() != record->GetEntityDef())
    refuse(u"The action " + action->GetName() + u" is not an action of " + record->GetEntityDefName() + u".");
  // Opening a second edit would replace the snapshot of the originals with half-edited values.
  if (record->IsEditable()) refuse(u"The record " + record->GetDisplayName() + u" is already being edited.");
  if (!action_applies_in(action, record->GetStateName()))
    refuse(u"The action " + action->GetName() + u" does not apply in the state " + record->GetStateName() +
           u".");
}

}  // namespace

// Opens edits for modify and change-state actions only; the duplicate actions have their own calls
// below because they need the link noted as well.
void EditEntity(const AdSessionPtr& session, const AdEntityPtr& record, const AdActionDef* action) {
  ad_entry([&] {
    check_edit(session, record, action);
    if (action->GetType() != zr_action_type::kModify && action->GetType() != zr_action_type::kChangeState)
      refuse(u"The action " + action->GetName() + u" does not edit a stored record.");
    zrstore::EntityEditor::begin(*record, action);
  });
}

// Opens an edit like EditEntity does. The link to the original is written by the Commit that
// follows, and Revert drops it.
void MarkEntityAsDuplicate(const AdSessionPtr& session, const AdEntityPtr& record,
                           const AdEntityPtr& original, const AdActionDef* action, int) {
  ad_entry([&] {
    check_edit(session, record, action);
    if (action->GetType() != zr_action_type::kDuplicate)
      refuse(u"The action " + action->GetName() + u" is not a duplicate action.");
    // The original must be stored, as the link holds its id, and a record cannot duplicate itself.
    if (!original || original->GetDbId() == 0 || original->GetDbId() == record->GetDbId())
      refuse(u"A duplicate needs another stored record as its original.");
    zrstore::EntityEditor::begin(*record, action);
    zrstore::EntityEditor::mark(*record, original->GetDbId(), false);
  });
}

void UnmarkEntityAsDuplicate(const AdSessionPtr& session, const AdEntityPtr& record,
                             const AdActionDef* action) {
  ad_entry([&] {
    check_edit(session, record, action);
    if (action->GetType() != zr_action_type::kUnduplicate)
      refuse(u"The action " + action->GetName() + u" is not an unduplicate action.");
    // Tested before the edit opens, so a refusal leaves the record closed.
    if (!record->IsDuplicate()) refuse(u"The record " + record->GetDisplayName() + u" is not a duplicate.");
    zrstore::EntityEditor::begin(*record, action);
    zrstore::EntityEditor::mark(*record, 0, true);
  });
}

// The record comes back already being edited under the submit action, with its default values set.
// It has the id 0 and no row in the database until Commit.
AdEntityPtr BuildEntity(const AdSessionPtr& session, const AdEntityDef* entity_def) {
  return ad_entry([&] {
    if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"No session.");
    zrstore::SessionState& state = zrstore::logged_on_state(session);
    if (!entity_def || entity_def->IsFamily()) refuse(u"A new record needs a record type.");
    const AdActionDef* submit = entity_def->GetSubmitActionDef();
    if (!submit || !entity_def->IsSubmittable())
      refuse(u"Records of type " + entity_def->GetName() + u" cannot be submitted.");
    if (!state.may_see(entity_def))
      throw PaMsgException(zr_msg::kMissingPrivileges, u"The user " + state.user.login +
                                                           u" may not submit records of the type " +
                                                           entity_def->GetName() + u".");
    auto record = std::make_shared<AdEntity>(session, entity_def);
    zrstore::EntityEditor::begin(*record, submit);
    return record;
  });
}

// Lists the actions that fit the record's state, whoever the user is; access groups are applied by
// GetLegalAccessibleActionDefNames. A record that is not stored yet has none.
AdActionDefSetPtr GetLegalActionDefs(const AdSessionPtr& session, const AdEntityPtr& record) {
  return ad_read_entry([&] {
    zrstore::logged_on_state(session);
    if (!record) refuse(u"No record was given.");
    std::vector<const AdActionDef*> legal;
    if (record->GetDbId() != 0) {
      const bool duplicate = record->IsDuplicate();
      for (const AdActionDef* a : record->GetEntityDef()->GetActionDefs()) {
        // The continue statements act on the loop and skip the action. Submit, import and base
        // actions do not start from a stored record here, and of duplicate and unduplicate only
        // the one that fits the record's present standing is kept.
        switch (a->GetType()) {
          case zr_action_type::kSubmit:
          case zr_action_type::kImport:
          case zr_action_type::kBase: continue;
          case zr_action_type::kDuplicate:
            if (duplicate) continue;
            break;
          case zr_action_type::kUnduplicate:
            if (!duplicate) continue;
            break;
          default: break;
        }
        if (action_applies_in(a, record->GetStateName())) legal.push_back(a);
      }
    }
    return std::make_shared<AdActionDefSet>(std::move(legal));
  });
}

std::vector<std::u16string> GetLegalAccessibleActionDefNames(const AdSessionPtr& session,
                                                             const AdEntityPtr& record) {
  return ad_read_entry([&] {
    const zrstore::SessionState& state = zrstore::logged_on_state(session);
    AdActionDefSetPtr legal = GetLegalActionDefs(session, record);
    std::vector<std::u16string> names;
    for (int i = 0; i < legal->GetLength(); ++i) {
      const AdActionDef* a = legal->GetItem(i);
      // An action without access groups is open to everyone and a super user may run any;
      // otherwise one shared group is enough.
      bool allowed = a->GetAccessGroupIds().empty() || state.has_privilege(zr_privilege::kSuperUser);
      for (int group : a->GetAccessGroupIds()) allowed = allowed || state.in_group(group);
      if (allowed) names.push_back(a->GetName());
    }
    return names;
  });
}

// Answers 2 when a record of that name exists and 1 when none does, so the result must not be used
// as a truth value. For a family the members are searched.
int EntityExists(const AdSessionPtr& session, const AdEntityDef* entity_def, const std::u16string& name) {
  return ad_read_entry([&] {
    zrstore::logged_on_state(session);
    if (!entity_def) refuse(u"No record type was given.");
    return find_record_id(zrstore::session_userdb(session), entity_def, name) != 0 ? 2 : 1;
  });
}

const AdEntityDef* GetSystemEntityDef(const AdSessionPtr& session, int kind) {
  return ad_read_entry([&] { return zrstore::session_userdb(session).system_entity_def(kind); });
}

// Takes the database name followed by exactly eight digits: with the name "PR", "PR00000042" gives
// 42. Eight digits stay below the limit of int, so stoi cannot overflow. Whether such a record
// exists is not checked.
int AdMetadataMgr::StringIdToDbId(const AdSessionPtr& session, const std::u16string& id) {
  return ad_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session);
    const std::u16string& prefix = u.settings().name;
    const bool digits = id.size() == prefix.size() + 8 && id.compare(0, prefix.size(), prefix) == 0 &&
                        std::all_of(id.begin() + static_cast<long>(prefix.size()), id.end(),
                                    [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (!digits)
      throw PaMsgException(zr_msg::kNotFound, u"'" + id + u"' is not a record id of " + prefix + u".");
    return std::stoi(zrstore::to_utf8(id.substr(prefix.size())));
  });
}

// The position in the table is the type's number less one, so 3 gives "change-state"; the order
// must follow the numbers. Anything outside 1 to 10 gives "unknown".
std::u16string AdActionTypeToString(int action_type) {
  static const char16_t* const kNames[] = {
      u"submit", u"modify", u"change-state", u"duplicate",           u"unduplicate",
      u"import", u"delete", u"base",         u"record-script-alias", u"copy"};
  return action_type >= 1 && action_type <= 10 ? kNames[action_type - 1] : u"unknown";
}
