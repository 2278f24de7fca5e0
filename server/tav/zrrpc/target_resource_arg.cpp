/*
 * Locates a change-request object by a resource type, a marshall kind and four slots that can each
 * hold a name or an id, and turns that locator into XDR words, selector text and trace text. Type
 * and kind together decide which slots count, so the type has to be set before decoding;
 * xdr_typed_target does this for incoming requests. Objects found from the locator are kept only
 * as caches, which assignment drops and a copy takes over in part. Selector text also needs the
 * dbset and database names, which are set separately and are empty in a new copy.
 */
#include "server/tav/zrrpc/target_resource_arg.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <cstdio>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

// Both ends are included. The callers rely on related resource types having neighbouring numbers,
// so a type inserted into a range such as RT_QUERY to RT_REPORT_FORMAT is treated like the others
// there.
bool has_type_in(int type, int low, int high) { return type >= low && type <= high; }

}  // namespace

// Every request builds one: the members start out unresolved (see their initializers), with nothing to clear.
TargetResourceArg::TargetResourceArg() : kind_(MK_NOT_MARSHALLED), type_(RT_NONE_SET), ids_{0, 0, 0, 0} {}

// The single name goes to slot 0, which suits types named by their first slot, such as RT_RECTYPE.
// Types whose name is in slot 1, such as RT_GROUP, need the constructor with two names.
TargetResourceArg::TargetResourceArg(int type, const Kesh::UString& name)
    : kind_(MK_BY_NAMES), type_(type), ids_{0, 0, 0, 0} {
  clear_resolved();
  names_[0] = name;
}

TargetResourceArg::TargetResourceArg(int type, const Kesh::UString& name, const Kesh::UString& second_name)
    : kind_(MK_BY_NAMES), type_(type), ids_{0, 0, 0, 0} {
  clear_resolved();
  names_[0] = name;
  names_[1] = second_name;
}

// Slots 2 and 3 stay 0, so this form can fully describe a record (type id, record id) but not an
// attachment, whose locator also uses the last two slots.
TargetResourceArg::TargetResourceArg(int type, unsigned id, unsigned second_id)
    : kind_(MK_BY_DBIDS), type_(type), ids_{id, second_id, 0, 0} {
  clear_resolved();
}

TargetResourceArg::TargetResourceArg(const TargetResourceArg& other) : XdrObject(), ZrRpcResource(other) {
  clear_resolved();
  copy_from(other);
}

// The self-assignment test is needed because clear_resolved would otherwise drop the record,
// bucket and attachments before copy_from could read them from the same object.
TargetResourceArg& TargetResourceArg::operator=(const TargetResourceArg& other) {
  if (this != &other) {
    clear_resolved();
    copy_from(other);
  }
  return *this;
}

TargetResourceArg::~TargetResourceArg() = default;

// Drops what resolution cached but leaves the locator, the held item and the dbset and database
// names alone. A new cached member must be reset here too, or an assigned reference would go on
// answering with the object of its previous target.
void TargetResourceArg::clear_resolved() {
  cached_entity_def_ = nullptr;
  database_ = nullptr;
  database_desc_ = nullptr;
  entity_def_ = nullptr;
  record_.reset();
  replica_ = nullptr;
  field_def_ = nullptr;
  bucket_.reset();
  action_def_ = nullptr;
  form_def_ = nullptr;
  hook_def_ = nullptr;
  list_def_ = nullptr;
  has_current_user_ = false;
  current_user_login_ = Kesh::UString();
  current_user_id_ = 0;
  user_ = nullptr;
  group_ = nullptr;
  attachment_folder_.reset();
  attachment_.reset();
}

void TargetResourceArg::copy_from(const TargetResourceArg& other) {
  kind_ = other.kind_;
  type_ = other.type_;
  for (int i = 0; i < 4; ++i) {
    names_[i] = other.names_[i];
    ids_[i] = other.ids_[i];
  }
  // The item is copied for every type, since a reference by handle has no other way to find its
  // object.
  item_ = other.item_;
  // The record type goes along as a plain pointer that the reference does not own, so the copy
  // depends on the definition living as long as the source does.
  cached_entity_def_ = other.cached_entity_def_;
  // Only records, workspace items, attachments and attachment folders travel with a copy, each copy holding
  // its own handle.
  if (type_ == RT_RECORD) {
    record_ = other.record_;
  }
  if (has_type_in(type_, RT_QUERY, RT_REPORT_FORMAT)) {
    bucket_ = other.bucket_;
  }
  // The attachment is held by a unique_ptr, so the copy needs an object of its own; the null test
  // covers a source that has not resolved its attachment yet.
  if (type_ == RT_ATTACHMENT && other.attachment_) {
    attachment_.reset(new Attachment(*other.attachment_));
  }
  if (type_ == RT_ATTACHMENT_FOLDER && other.attachment_folder_) {
    attachment_folder_.reset(new AttachmentFolder(*other.attachment_folder_));
  }
  // The context names are not inherited: selector() on a new copy has an empty repository until
  // set_context or a resolution fills them in.
  dbset_name_ = Kesh::UString();
  database_name_ = Kesh::UString();
}

// Goes through the copy constructor, so a clone keeps and loses the same things as a copy.
Kesh::Resource* TargetResourceArg::clone_impl() const { return new TargetResourceArg(*this); }

StateItemPtr TargetResourceArg::state_item() const {
  if (!item_) {
    raise_invalid_pointer();
  }
  return item_;
}

Kesh::UString TargetResourceArg::name_at(int i) const {
  // Slot 2 of a reference by handle is a name only when ids_[1], which then holds the auxiliary
  // kind, says so. In other cases the answer is empty rather than a leftover string from an
  // earlier use of the slot.
  if (kind_ == MK_BY_NAMES || (kind_ == MK_BY_STATE_HANDLE && i == 2 && ids_[1] == MK_BY_NAMES)) {
    return names_[i];
  }
  return Kesh::UString();
}

std::string TargetResourceArg::id_text_at(int i) const {
  if (kind_ != MK_BY_DBIDS) {
    return std::string();
  }
  // Printed as a signed number: an id of 4294967295 reads "-1" here, while selector() prints the
  // unsigned value.
  return std::to_string(static_cast<int>(ids_[i]));
}

// Decides both what xdr transfers for names and ids and which names trace_string prints. For
// example, a record has slots 0 and 1, its record type and its own name or id, and neither 2 nor
// 3. Changing a case here changes the wire format.
bool TargetResourceArg::slot_present(int i) const {
  int t = type_;
  if (kind_ == MK_BY_NAMES || kind_ == MK_BY_DBIDS) {
    switch (i) {
      case 0:
        return t == RT_RECTYPE || t == RT_RECORD || t == RT_FIELDDEF || has_type_in(t, RT_ACTION, RT_HOOK) ||
               t == RT_ATTACHMENT || t == RT_ATTACHMENT_FOLDER;
      case 1: return t == RT_RECORD || has_type_in(t, RT_REPLICA, RT_GROUP);
      case 2: return t == RT_ATTACHMENT || t == RT_ATTACHMENT_FOLDER;
      case 3: return t == RT_ATTACHMENT;
    }
    return false;
  }
  // By handle, slot 0 stands for the handle itself; an attachment folder adds the auxiliary kind
  // in slot 1 and the field's name or id in slot 2.
  if (kind_ == MK_BY_STATE_HANDLE) {
    return i == 0 || ((i == 1 || i == 2) && t == RT_ATTACHMENT_FOLDER);
  }
  return false;
}

bool_t TargetResourceArg::xdr_slot(XDR* xdrs, int i, bool as_name) {
  if (as_name) {
    // Decoding starts from an empty string, so a reference that is used again does not bring its
    // old name into the read.
    if (xdrs->x_op == XDR_DECODE) {
      names_[i] = Kesh::UString();
    }
    return xdr_ustring(xdrs, &names_[i]);
  }
  return xdr_u_int(xdrs, &ids_[i]);
}

// One routine serves both directions, as XDR filters do: encoding reads the members and decoding
// overwrites them. A failure part way returns 0 but leaves the kind and slots already decoded in
// place, so the reference should not be used afterwards.
bool_t TargetResourceArg::xdr(XDR* xdrs) {
  if (type_ == RT_NONE_SET) {
    return 0;
  }
  // These two types are complete without a locator, so not even the kind is transferred and kind_
  // keeps the value it had.
  if (type_ == RT_DBSET || type_ == RT_USERDB) {
    return 1;
  }
  enum_t kind = kind_;
  if (!xdr_enum(xdrs, &kind)) {
    return 0;
  }
  kind_ = kind;
  // For a type outside the range the kind is the last word transferred, and the call still
  // succeeds.
  if (type_ < RT_RECTYPE || type_ > RT_GROUP) {
    return 1;
  }
  if (kind_ == MK_BY_NAMES || kind_ == MK_BY_DBIDS) {
    // Slots go in ascending order and unused ones take no space. A record by ids 7 and 500 is thus
    // the words 2, 7, 500, with slots 2 and 3 left untouched.
    for (int i = 0; i < 4; ++i) {
      if (slot_present(i) && !xdr_slot(xdrs, i, kind_ == MK_BY_NAMES)) {
        return 0;
      }
    }
    return 1;
  }
  if (kind_ == MK_BY_STATE_HANDLE) {
    if (!xdr_state_handle(xdrs, &item_)) {
      return 0;
    }
    if (type_ != RT_ATTACHMENT_FOLDER) {
      return 1;
    }
    // The auxiliary kind shares ids_[1] with the second id. It has to be transferred before slot 2
    // because it tells whether that slot is a string or a number; any value other than MK_BY_NAMES
    // means a number.
    enum_t aux = static_cast<enum_t>(ids_[1]);
    if (!xdr_enum(xdrs, &aux)) {
      return 0;
    }
    ids_[1] = static_cast<unsigned>(aux);
    return xdr_slot(xdrs, 2, aux == MK_BY_NAMES);
  }
  return 1;
}

bool_t xdr_typed_target(XDR* xdrs, TargetResourceArg* target) {
  enum_t type = 0;
  // The direction is tested first, so a stream that is not decoding is refused before anything is
  // transferred.
  if (xdrs->x_op != XDR_DECODE || !xdr_enum(xdrs, &type)) {
    return 0;
  }
  // xdr chooses the layout from the type, so it must be stored first. No range check is made here:
  // xdr itself refuses RT_NONE_SET.
  target->set_resource_type(type);
  return target->xdr(xdrs);
}

bool_t TargetResourceArg::xdr_record_by_names(XDR* xdrs, std::string_view type_name,
                                              std::string_view record_name) {
  enum_t kind = MK_BY_NAMES;
  // Must stay in step with xdr for a record by names: the kind, then slots 0 and 1. The chain
  // stops at the first failure, and words already written stay in the stream.
  return xdr_enum(xdrs, &kind) &&
         TavCommon::xdr_put_utf8_before_zero(xdrs, type_name.data(), type_name.size()) &&
         TavCommon::xdr_put_utf8_before_zero(xdrs, record_name.data(), record_name.size());
}

// The ids are taken by value because the XDR filters want addresses they can write to. It is
// therefore of use only for encoding; decoded values would be lost with the parameters.
bool_t TargetResourceArg::xdr_record_by_dbids(XDR* xdrs, unsigned type_id, unsigned record_id) {
  enum_t kind = MK_BY_DBIDS;
  return xdr_enum(xdrs, &kind) && xdr_u_int(xdrs, &type_id) && xdr_u_int(xdrs, &record_id);
}

std::string TargetResourceArg::trace_string() const {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "op_type(%d)", type_);
  std::string text = buffer;
  // Slots the type does not use print as NULL, so a record by names ends in
  // "attachment_folder(NULL) attachment(NULL)".
  auto name_or_null = [this](int i) { return slot_present(i) ? utf8_text(names_[i]) : std::string("NULL"); };
  switch (kind_) {
    case MK_NOT_MARSHALLED: return text + " not_marshalled";
    case MK_BY_NAMES:
      return text + " rectype(" + name_or_null(0) + ") target_name(" + name_or_null(1) +
             ") attachment_folder(" + name_or_null(2) + ") attachment(" + name_or_null(3) + ")";
    case MK_BY_DBIDS:
      // Ids are printed without asking slot_present, so unused slots show whatever number they
      // hold, 0 after construction. Formatting in two steps keeps each half within the 64-byte
      // buffer even with the longest numbers.
      snprintf(buffer, sizeof buffer, " rectype(%d) target_name(%d)", static_cast<int>(ids_[0]),
               static_cast<int>(ids_[1]));
      text += buffer;
      snprintf(buffer, sizeof buffer, " attachment_folder(%d) attachment(%d)", static_cast<int>(ids_[2]),
               static_cast<int>(ids_[3]));
      return text + buffer;
    case MK_BY_STATE_HANDLE:
      // The buffer starts with the parenthesis that closes "stateitem(", and is appended right
      // after the item's text.
      snprintf(buffer, sizeof buffer, ") aux_marshall_type(%d)", static_cast<int>(ids_[1]));
      text += " stateitem(" + (item_ ? item_->oid_string() : std::string("NULL")) + buffer;
      if (ids_[1] == MK_BY_NAMES) {
        text += " aux_info_name(" + (type_ == RT_ATTACHMENT_FOLDER ? utf8_text(names_[2]) : "NULL") + ")";
      } else if (ids_[1] == MK_BY_DBIDS) {
        snprintf(buffer, sizeof buffer, " aux_info_dbid(%d)", static_cast<int>(ids_[2]));
        text += buffer;
      }
      return text;
    default: return text;
  }
}

}  // namespace ZrRpc

namespace ZrRpc {

namespace {

// Pairs a resource type with the tag that opens its selector when the reference is by ids.
struct ByIdsTag {
  int type;
  Kesh::XmlTag::Id tag;
};

// Finer than the table by names: queries, folders, reports and report formats each have their own
// tag here but share one namespace there. Only RT_CURRENT_USER and RT_USER share a tag.
const ByIdsTag kByIdsTags[] = {
    {RT_DBSET, Kesh::XmlTag::RES_ZR_DBSET},
    {RT_USERDB, Kesh::XmlTag::RES_ZR_USERDB},
    {RT_RECTYPE, Kesh::XmlTag::RES_ZR_RECTYPE},
    {RT_RECORD, Kesh::XmlTag::RES_ZR_RECORD},
    {RT_REPLICA, Kesh::XmlTag::RES_ZR_REPLICA},
    {RT_FIELDDEF, Kesh::XmlTag::RES_ZR_FIELD},
    {RT_QUERY, Kesh::XmlTag::RES_ZR_QUERY},
    {RT_QUERY_FOLDER, Kesh::XmlTag::RES_ZR_QUERYFOLDER},
    {RT_REPORT, Kesh::XmlTag::RES_ZR_REPORT},
    {RT_REPORT_FORMAT, Kesh::XmlTag::RES_ZR_REPORT_FORMAT},
    {RT_ACTION, Kesh::XmlTag::RES_ZR_ACTION},
    {RT_FORM, Kesh::XmlTag::RES_ZR_FORM},
    {RT_HOOK, Kesh::XmlTag::RES_ZR_HOOK},
    {RT_DYNAMIC_LIST, Kesh::XmlTag::RES_ZR_CHOICELIST},
    {RT_ATTACHMENT, Kesh::XmlTag::RES_ZR_ATTACHMENT},
    {RT_ATTACHMENT_FOLDER, Kesh::XmlTag::RES_ZR_ATTACHMENT_FOLDER},
    {RT_CURRENT_USER, Kesh::XmlTag::RES_ZR_USER},
    {RT_USER, Kesh::XmlTag::RES_ZR_USER},
    {RT_GROUP, Kesh::XmlTag::RES_ZR_GROUP},
};

// The namespace of a reference by names, and which slots make up its name.
struct ByNames {
  // The row covers the types from low to high, both included.
  int low;
  int high;
  Kesh::Selector::namespace_t ns;
  int first_slot;
  int last_slot;  // -1: the name is empty
};

// The slot span also serves references by ids. Rows starting at slot 1 leave out the record type,
// as for users and groups, while attachments and their folders extend the record's path within the
// record namespace.
const ByNames kByNames[] = {
    {RT_DBSET, RT_DBSET, Kesh::Selector::NS_DBSET, 0, -1},
    {RT_USERDB, RT_USERDB, Kesh::Selector::NS_USERDB, 0, -1},
    {RT_RECTYPE, RT_RECTYPE, Kesh::Selector::NS_RECORD, 0, 0},
    {RT_RECORD, RT_RECORD, Kesh::Selector::NS_RECORD, 0, 1},
    {RT_REPLICA, RT_REPLICA, Kesh::Selector::NS_REPLICA, 1, 1},
    {RT_FIELDDEF, RT_FIELDDEF, Kesh::Selector::NS_FIELD, 0, 1},
    {RT_QUERY, RT_REPORT_FORMAT, Kesh::Selector::NS_QUERY, 1, 1},
    {RT_ACTION, RT_ACTION, Kesh::Selector::NS_ACTION, 0, 1},
    {RT_FORM, RT_FORM, Kesh::Selector::NS_FORM, 0, 1},
    {RT_HOOK, RT_HOOK, Kesh::Selector::NS_HOOK, 0, 1},
    {RT_DYNAMIC_LIST, RT_DYNAMIC_LIST, Kesh::Selector::NS_CHOICELIST, 1, 1},
    {RT_ATTACHMENT, RT_ATTACHMENT, Kesh::Selector::NS_RECORD, 0, 3},
    {RT_ATTACHMENT_FOLDER, RT_ATTACHMENT_FOLDER, Kesh::Selector::NS_RECORD, 0, 2},
    {RT_CURRENT_USER, RT_USER, Kesh::Selector::NS_USER, 1, 1},
    {RT_GROUP, RT_GROUP, Kesh::Selector::NS_GROUP, 1, 1},
};

// The first and last locator slots that name an object of the type in a reference by ids (same as by names).
const ByNames* by_names_row(int type) {
  // The first matching row wins, so ranges must not overlap. A type without a row gives null,
  // which selector() answers with empty text.
  for (const ByNames& row : kByNames) {
    if (type >= row.low && type <= row.high) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

Kesh::UString TargetResourceArg::selector() const {
  if (type_ == RT_NONE_SET && (kind_ == MK_BY_NAMES || kind_ == MK_BY_DBIDS)) {
    return utext("NONE");
  }
  // The names are encoded one at a time, so the slash added between them stays a separator: "SET"
  // alone, or "SET/DB" once a database is known.
  Kesh::UString repository = Kesh::Selector::encode_segment(dbset_name_);
  if (!database_name_.empty()) {
    repository += utext("/");
    repository += Kesh::Selector::encode_segment(database_name_);
  }
  const ByNames* row = by_names_row(type_);
  if (kind_ == MK_BY_NAMES) {
    if (row == nullptr) {
      return Kesh::UString();
    }
    Kesh::UString name;
    // A last slot of -1 makes the loop run zero times, leaving the name empty for the database set
    // and the user database. For a record, slots 0 and 1 give "type/record".
    for (int i = row->first_slot; i <= row->last_slot; ++i) {
      if (i != row->first_slot) {
        name += utext("/");
      }
      name += Kesh::Selector::encode_segment(names_[i]);
    }
    return Kesh::Selector(row->ns, name, Kesh::Selector::DOMAIN_ZR, repository).to_string_with_domain();
  }
  if (kind_ == MK_BY_DBIDS) {
    for (const ByIdsTag& tag : kByIdsTags) {
      if (tag.type != type_ || row == nullptr) {
        continue;
      }
      std::string name;
      for (int i = row->first_slot; i <= row->last_slot; ++i) {
        if (i != row->first_slot) {
          name += "/";
        }
        // Digits need no encoding. A record with ids 7 and 500 is named "7/500".
        name += std::to_string(ids_[i]);
      }
      return Kesh::Selector(tag.tag, utext(name), Kesh::Selector::DOMAIN_ZR, repository)
          .to_string_with_domain();
    }
    return Kesh::UString();
  }
  if (kind_ == MK_BY_STATE_HANDLE) {
    // This can raise while text is being built for a message, so callers that may hold an empty
    // handle test for it first, as arm_uri does.
    if (!item_) {
      raise_invalid_pointer();
    }
    if (has_type_in(type_, RT_QUERY, RT_REPORT_FORMAT)) {
      const QueryItemStateItem* query = checked_cast<QueryItemStateItem>(item_.get(), "QueryItemStateItem");
      // A stored item is named by its workspace name; an unsaved one by its own name, unescaped.
      Kesh::UString name = query->bucket()
                               ? Kesh::Selector::encode_segment(from_om_text(query->bucket()->GetName()))
                               : query->name();
      return Kesh::Selector(Kesh::Selector::NS_QUERY, name, Kesh::Selector::DOMAIN_ZR, repository)
          .to_string_with_domain();
    }
    if (type_ == RT_RECORD) {
      const AdEntityPtr& record = checked_cast<RecordStateItem>(item_.get(), "RecordStateItem")->entity();
      Kesh::UString name;
      // A state item without an entity still gives a record selector, only with an empty name.
      if (record) {
        name = Kesh::Selector::encode_segment(from_om_text(record->GetEntityDefName())) + utext("/") +
               Kesh::Selector::encode_segment(from_om_text(record->GetDisplayName()));
      }
      return Kesh::Selector(Kesh::Selector::NS_RECORD, name, Kesh::Selector::DOMAIN_ZR, repository)
          .to_string_with_domain();
    }
    if (type_ == RT_ATTACHMENT) {
      return attachment_item_selector(repository);
    }
    if (type_ == RT_ATTACHMENT_FOLDER) {
      return attachment_folder_item_text();
    }
    return Kesh::UString();
  }
  return Kesh::UString();
}

// The name always has four segments: record type, record, folder and attachment. Without an entity
// the first two are encoded from empty strings, so the folder and attachment keep their positions.
Kesh::UString TargetResourceArg::attachment_item_selector(const Kesh::UString& repository) const {
  const Attachment& held =
      checked_cast<AttachmentStateItem>(item_.get(), "AttachmentStateItem")->attachment();
  const AttachmentFolder& folder = held.folder();
  Kesh::UString record_type;
  Kesh::UString record;
  if (folder.entity()) {
    record_type = from_om_text(folder.entity()->GetEntityDefName());
    record = from_om_text(folder.entity()->GetDisplayName());
  }
  Kesh::UString name = Kesh::Selector::encode_segment(record_type);
  name += utext("/");
  name += Kesh::Selector::encode_segment(record);
  name += utext("/");
  name += Kesh::Selector::encode_segment(folder.name());
  name += utext("/");
  name += Kesh::Selector::encode_segment(held.name());
  return Kesh::Selector(Kesh::Selector::NS_RECORD, name, Kesh::Selector::DOMAIN_ZR, repository)
      .to_string_with_domain();
}

Kesh::UString TargetResourceArg::attachment_folder_item_text() const {
  // Not a selector: the record's names, then the field by the name the client gave, or all three by ids.
  const AdEntityPtr& record = checked_cast<RecordStateItem>(item_.get(), "RecordStateItem")->entity();
  if (!record) {
    return Kesh::UString();
  }
  // ids_[1] is the auxiliary kind from the wire. By names the field is slot 2 as the client
  // spelled it; otherwise record type, record and field are all numbers, such as "16/400/9".
  if (ids_[1] == MK_BY_NAMES) {
    Kesh::UString text = Kesh::Selector::encode_segment(from_om_text(record->GetEntityDefName()));
    text += utext("/");
    text += Kesh::Selector::encode_segment(from_om_text(record->GetDisplayName()));
    text += utext("/");
    text += Kesh::Selector::encode_segment(names_[2]);
    return text;
  }
  return utext(std::to_string(record->GetEntityDef()->GetDbId()) + "/" + std::to_string(record->GetDbId()) +
               "/" + std::to_string(static_cast<int>(ids_[2])));
}

Kesh::UString TargetResourceArg::arm_uri(const AdSessionPtr& session) const {
  Kesh::UString text;
  AdDatabaseDescPtr database = session ? session->GetSessionDatabase() : AdDatabaseDescPtr();
  if (database) {
    text =
        from_om_text(database->GetDatabaseSetName()) + utext("/") + from_om_text(database->GetDatabaseName());
  }
  // The slash is added even without a session or database, so the text is then "/" followed by the
  // selector.
  text += utext("/");
  // A reference by a handle that named nothing has no selector; the handler reports it.
  Kesh::UString name = (kind_ == MK_BY_STATE_HANDLE && !item_) ? Kesh::UString() : selector();
  // Also covers a handle that named no item, because the name was left empty above for that case.
  if (name.empty() && kind_ == MK_BY_STATE_HANDLE && has_type_in(type_, RT_QUERY, RT_REPORT_FORMAT)) {
    name = utext("<temporary query object>");
  }
  return text + name;
}

TargetResourceArg* selector_to_target(LoginSession& login, const Kesh::Selector& selector) {
  // Runs before the selector's name is looked at, for both the id form and the name form.
  check_selector_repository(login, selector);
  if (selector.is_object_id_selector()) {
    bool ok = true;
    const unsigned long dbid = to_ulong(selector.object_name(), ok);
    // Ids are 32 bits wide, but unsigned long may be wider. Without the limit, 4294967296 would be
    // cut to 0 by the cast and refer to a different id.
    if (!ok || dbid > 0xFFFFFFFFul) {
      throw Kesh::TAVException(REASON_INTERNAL_ERROR, Kesh::UMessage());
    }
    return new TargetResourceArg(RT_RECTYPE, static_cast<unsigned>(dbid), 0);
  }
  return new TargetResourceArg(RT_RECTYPE, selector.object_name());
}

}  // namespace ZrRpc
