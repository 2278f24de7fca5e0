// Validation of a record that a client created or edited under a record state item, before it is committed
// or when the client asks for it.
#ifndef ZRRPC_RECORD_VALIDATION_H
#define ZRRPC_RECORD_VALIDATION_H

#include "platform/zrstore/records/ad_entity.h"

namespace ZrRpc {

// Null when the record is valid, else its invalid fields (never an empty set). A record that is not being
// edited raises the internal error "TXLSV0752E Only actionable resources are legal for Deliver"; a failure
// of the object model raises reason 17 with message 49; a stateless record whose display name another record
// has raises reason 70 with message 51; any other validation text reason 4 with message 52 carrying it.
AdFieldInfoSetPtr validate_record(const AdEntityPtr& record, const AdSessionPtr& session);

// Does nothing for a null set; else raises InvalidFieldsException with each field's name and type in set
// order.
void raise_invalid_field_values(const AdFieldInfoSetPtr& fields);

}  // namespace ZrRpc

#endif
