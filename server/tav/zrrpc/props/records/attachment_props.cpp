/*
 * Answers fetches and puts for one attachment through a pointer it does not own. A fetch first
 * tries the properties the attachment can answer alone, then those that need its folder and the
 * ids and names of the owning record, and leaves the rest to the base class. supported_props
 * decides which ids get as far as the folder, so a new property needs both an entry in that set
 * and a case in fetch_prop.
 */
#include "server/tav/zrrpc/props/records/attachment_props.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/records/attachment_folder_props.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/records/attachment.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int kRefAttachmentFolder = 44;
constexpr int kReasonRemoveRefused = 31;

}  // namespace

AttachmentProps::AttachmentProps(LoginSession* login_session, Attachment* attachment)
    : PropsResource(login_session), attachment_(attachment) {}

AttachmentProps::~AttachmentProps() = default;

void AttachmentProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  const Attachment& a = *attachment_;
  switch (prop_id) {
    // An attachment with dbid 0 has no id to report, so this property is written as an empty
    // integer, and the object id further down as an empty string.
    case T::TEAMPVT_DBID:
      if (a.dbid() == 0) {
        responses.record_empty(T::MPT_INTEGER);
      } else {
        responses.record_int(a.dbid());
      }
      return;
    case T::CTG_DESCRIPTION:
    case T::TEAM_COMMENT: responses.record_ustring(a.description()); return;
    case T::CTG_FILE_NAME:
    case T::TEAM_DISPLAY_NAME: responses.record_ustring(a.name()); return;
    case T::CTG_SIZE: responses.record_int(a.size()); return;
    default: break;
  }
  // Leaving here for an unsupported id spares the owner look-up below, which collects names and
  // ids from the folder's record.
  if (!supports_prop(prop_id)) {
    PropsResource::fetch_prop(responses, prop_id);
    return;
  }
  const AttachmentFolder& folder = a.folder();
  const AttachmentOwnerIds owner = attachment_owner_ids(folder);
  // True means the reference is already written, so going on would answer the property a second
  // time.
  if (write_attachment_parents(responses, prop_id, folder, owner)) {
    return;
  }
  switch (prop_id) {
    case T::TEAMPVT_OBJECT_ID:
      if (a.dbid() == 0) {
        responses.record_empty(T::MPT_STRING);
      } else {
        // Four ids from the outside in: record type 12, record 345, folder 67 and attachment 8
        // give "12/345/67/8".
        responses.record_ustring(to_ustring(owner.record_type_dbid) + utext("/") +
                                 to_ustring(owner.record_dbid) + utext("/") + to_ustring(folder.dbid()) +
                                 utext("/") + to_ustring(a.dbid()));
      }
      break;
    case T::CTG_OBJECT_NAME:
      // Only the record name and the attachment name are encoded as selector segments; the type
      // name and the folder name go in as they are.
      responses.record_ustring(owner.record_type_name + utext("/") +
                               Kesh::Selector::encode_segment(owner.record_name) + utext("/") +
                               folder.name() + utext("/") + Kesh::Selector::encode_segment(a.name()));
      break;
    case T::CTG_PARENT_FOLDER:
      responses.record_resource(kRefAttachmentFolder, owner.record_type_dbid, owner.record_dbid,
                                folder.dbid(), 0);
      break;
    case T::CTG_PARENT_LIST:
      // An attachment has one parent, so the list holds the same single reference that
      // CTG_PARENT_FOLDER writes.
      responses.start_list_property_values(kRefAttachmentFolder);
      responses.record_resource(kRefAttachmentFolder, owner.record_type_dbid, owner.record_dbid,
                                folder.dbid(), 0);
      responses.end_list_property_values();
      break;
    default: PropsResource::fetch_prop(responses, prop_id);
  }
}

void AttachmentProps::put_prop(BasePropValue* value) {
  // Removal is tested before anything else, so even the writable description cannot be removed,
  // only replaced.
  if (value->is_remove()) {
    raise_reason(supports_prop(value->prop_id()) ? kReasonRemoveRefused : REASON_UNSUPPORTED_PROPERTY);
  }
  if (value->prop_id() != T::CTG_DESCRIPTION) {
    PropsResource::put_prop(value);
    return;
  }
  if (value->is_empty()) {
    return;
  }
  // The cast checks the value's real type; a value that does not hold a text gives a null pointer
  // and is refused before it is read.
  PropValue<Kesh::UString>* text = dynamic_cast<PropValue<Kesh::UString>*>(value);
  if (text == nullptr) {
    raise_internal_error(utext("Invalid value"), nullptr);
  }
  attachment_->set_description(text->value());
}

std::string AttachmentProps::describe() const {
  // A null attachment is tolerated here for tracing, while fetch_prop and put_prop dereference the
  // pointer without a test.
  return "AttachmentProps: (attach:" + (attachment_ ? attachment_->trace_string() : std::string("NULL")) +
         ")";
}

const std::set<int>& AttachmentProps::supported_props() const {
  static const std::set<int> props =
      with_base_props({T::TEAMPVT_DBID, T::CTG_DESCRIPTION, T::CTG_FILE_NAME, T::TEAMPVT_OBJECT_ID,
                       T::CTG_OBJECT_NAME, T::CTG_PARENT_FIELD, T::CTG_PARENT_FOLDER, T::CTG_PARENT_LIST,
                       T::CTG_SIZE, T::TEAM_COMMENT, T::TEAM_DISPLAY_NAME});
  return props;
}

}  // namespace ZrRpc
