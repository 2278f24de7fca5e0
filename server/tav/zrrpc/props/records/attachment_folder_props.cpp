/*
 * Answers the properties of an attachment folder, which sits in a field of a record. fetch_prop
 * first deals with what the folder knows itself, then collects the ids and names of the owning
 * record once and uses them for parents, lists, object id and object name. The two list writers
 * read the attachments afresh and send them between a start and an end call, or record a typed
 * empty value when there are none.
 */
#include "server/tav/zrrpc/props/records/attachment_folder_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/records/attachment.h"
#include "server/tav/zrrpc/ustring_text.h"

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kRefRecordType = 31;
constexpr int kRefRecord = 32;
constexpr int kRefField = 34;
constexpr int kRefAttachment = 54;

}  // namespace

// A folder without a record returns the owner as default-constructed, without an error, so callers
// get whatever AttachmentOwnerIds starts with.
AttachmentOwnerIds attachment_owner_ids(const AttachmentFolder& folder) {
  AttachmentOwnerIds owner;
  // A counted copy of the record handle for the call.
  const AdEntityPtr record = folder.entity();
  if (record) {
    owner.record_type_dbid = record->GetEntityDef()->GetDbId();
    owner.record_dbid = record->GetDbId();
    owner.record_type_name = from_om_text(record->GetEntityDefName());
    owner.record_name = from_om_text(record->GetDisplayName());
  }
  return owner;
}

// Returns false without recording anything when the property is not one of the parents here, which
// tells the caller to go on looking; true means that the answer has been recorded.
bool write_attachment_parents(FetchPropResponses& responses, int prop_id, const AttachmentFolder& folder,
                              const AttachmentOwnerIds& owner) {
  switch (prop_id) {
    case T::CTG_PARENT_FIELD:
      // The folder's own id doubles as the field's id: record type 7 and folder 12 give the
      // reference (34, 7, 12, 0, 0).
      responses.record_resource(kRefField, owner.record_type_dbid, folder.dbid(), 0, 0);
      break;
    case T::CTG_PARENT_RECORD:
      responses.record_resource(kRefRecord, owner.record_type_dbid, owner.record_dbid, 0, 0);
      break;
    case T::CTG_PARENT_RECORD_TYPE:
      responses.record_resource(kRefRecordType, owner.record_type_dbid, 0, 0, 0);
      break;
    default: return false;
  }
  return true;
}

AttachmentFolderProps::AttachmentFolderProps(LoginSession* login_session, AttachmentFolder* folder)
    : PropsResource(login_session), folder_(folder) {}

AttachmentFolderProps::~AttachmentFolderProps() = default;

void AttachmentFolderProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    case T::TEAMPVT_DBID: responses.record_int(folder_->dbid()); return;
    case T::TEAM_DISPLAY_NAME: responses.record_ustring(folder_->name()); return;
    default: break;
  }
  // Unsupported properties and CTG_PARENT_LIST go to the base class here, before the owning record
  // is looked up.
  if (!supports_prop(prop_id) || prop_id == T::CTG_PARENT_LIST) {
    PropsResource::fetch_prop(responses, prop_id);
    return;
  }
  const AttachmentOwnerIds owner = attachment_owner_ids(*folder_);
  if (write_attachment_parents(responses, prop_id, *folder_, owner)) {
    return;
  }
  switch (prop_id) {
    case T::CTG_ATTACHMENT_LIST:
    case T::CTG_CHILD_LIST: write_attachment_list(responses, owner); break;
    case T::CTG_CHILD_MAP: write_attachment_child_map(responses, owner); break;
    case T::TEAMPVT_OBJECT_ID:
      // Record type 7, record 33 and folder 12 give 7/33/12.
      responses.record_ustring(to_ustring(owner.record_type_dbid) + utext("/") +
                               to_ustring(owner.record_dbid) + utext("/") + to_ustring(folder_->dbid()));
      break;
    case T::CTG_OBJECT_NAME:
      // Only the record name is encoded; the type and folder names go in as they are, with slashes
      // as separators between the three.
      responses.record_ustring(owner.record_type_name + utext("/") +
                               Kesh::Selector::encode_segment(owner.record_name) + utext("/") +
                               folder_->name());
      break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

void AttachmentFolderProps::write_attachment_list(FetchPropResponses& responses,
                                                  const AttachmentOwnerIds& owner) {
  const std::vector<Attachment> attachments = folder_->list_attachments();
  if (attachments.empty()) {
    responses.record_empty(T::MPT_RESOURCE_LIST);
    return;
  }
  // The empty case has returned above, so a started list has at least one entry; the end call must
  // follow the last one.
  responses.start_list_property_values(kRefAttachment);
  for (const Attachment& a : attachments) {
    responses.record_attachment_full(owner.record_type_dbid, owner.record_dbid, folder_->dbid(), a.dbid(),
                                     owner.record_type_name, owner.record_name, folder_->name(), a.name(),
                                     a.size(), a.description());
  }
  responses.end_list_property_values();
}

void AttachmentFolderProps::write_attachment_child_map(FetchPropResponses& responses,
                                                       const AttachmentOwnerIds& owner) {
  const std::vector<Attachment> attachments = folder_->list_attachments();
  if (attachments.empty()) {
    responses.record_empty(T::MPT_CHILD_MAP);
    return;
  }
  responses.start_list_property_values(FVT_BINDING);
  for (const Attachment& a : attachments) {
    // The attachment's name is passed twice, first as the key of the binding and then as part of
    // the attachment itself.
    responses.record_attachment_full_binding(
        FVT_BINDING, a.name(), owner.record_type_dbid, owner.record_dbid, folder_->dbid(), a.dbid(),
        owner.record_type_name, owner.record_name, folder_->name(), a.name(), a.size(), a.description());
  }
  responses.end_list_property_values();
}

std::string AttachmentFolderProps::describe() const {
  // A missing folder is tolerated here for tracing, whereas fetch_prop needs one.
  return "AttachmentFolderProps: (name:" + (folder_ ? folder_->trace_string() : std::string("NULL")) + ")";
}

const std::set<int>& AttachmentFolderProps::supported_props() const {
  static const std::set<int> props =
      with_base_props({T::CTG_ATTACHMENT_LIST, T::CTG_CHILD_LIST, T::CTG_CHILD_MAP, T::TEAMPVT_DBID,
                       T::TEAMPVT_OBJECT_ID, T::CTG_OBJECT_NAME, T::CTG_PARENT_FIELD, T::CTG_PARENT_RECORD,
                       T::CTG_PARENT_RECORD_TYPE, T::TEAM_DISPLAY_NAME});
  return props;
}

}  // namespace ZrRpc
