// The provider of an attachment (resource type 44), reached by a reference to an attachment of a record or
// by the handle of an attachment state item. Its description is the only property a put changes, and only on
// the server's attachment object: an attachment state item's description reaches the record when the item is
// delivered.
#ifndef ZRRPC_ATTACHMENT_PROPS_H
#define ZRRPC_ATTACHMENT_PROPS_H

#include "server/tav/zrrpc/props/props_resource.h"

namespace ZrRpc {

class Attachment;

class AttachmentProps : public PropsResource {
 public:
  // The attachment belongs to the target or the state item and outlives the provider.
  AttachmentProps(LoginSession* login_session, Attachment* attachment);
  ~AttachmentProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // A removal: reason 31 for a supported id, 64 otherwise. CTG:description: an empty value changes nothing,
  // a text replaces the description, anything else is the internal error "Invalid value". Other ids: the
  // base's refusal.
  void put_prop(BasePropValue* value) override;
  // "AttachmentProps: (attach:<attachment's trace text or NULL>)".
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

 private:
  Attachment* attachment_;
};

}  // namespace ZrRpc

#endif
