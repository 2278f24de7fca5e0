// The provider of an attachment folder (resource type 45): one attachment-list field of one record. It lists
// the field's attachments and names the field, its record and the record's type. Every put is refused.
#ifndef ZRRPC_ATTACHMENT_FOLDER_PROPS_H
#define ZRRPC_ATTACHMENT_FOLDER_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

namespace ZrRpc {

class Attachment;
class AttachmentFolder;

// The names and ids of an attachment folder's record as the attachment providers write them.
struct AttachmentOwnerIds {
  int record_type_dbid = 0;
  int record_dbid = 0;
  Kesh::UString record_type_name;
  Kesh::UString record_name;
};
// Empty names and ids 0 for a folder without a record.
AttachmentOwnerIds attachment_owner_ids(const AttachmentFolder& folder);

// Writes the folder's parent-field, parent-record and parent-record-type references; false for any other
// property.
bool write_attachment_parents(FetchPropResponses& responses, int prop_id, const AttachmentFolder& folder,
                              const AttachmentOwnerIds& owner);

class AttachmentFolderProps : public PropsResource {
 public:
  // The folder belongs to the request's target and outlives the provider.
  AttachmentFolderProps(LoginSession* login_session, AttachmentFolder* folder);
  ~AttachmentFolderProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // "AttachmentFolderProps: (name:<folder's trace text or NULL>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  // The attachments are all read before anything is written, so a bad entry sends no partial list.
  void write_attachment_list(FetchPropResponses& responses, const AttachmentOwnerIds& owner);
  void write_attachment_child_map(FetchPropResponses& responses, const AttachmentOwnerIds& owner);

  AttachmentFolder* folder_;
};

}  // namespace ZrRpc

#endif
