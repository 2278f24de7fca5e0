// The ARM transaction types of the change-context delivery operations: static registrars, made before the
// program starts, each registered with the application when ARM is switched on. A delivery operation times
// itself under the registrar of its kind.
#ifndef ZRRPC_ARM_REGISTRARS_H
#define ZRRPC_ARM_REGISTRARS_H

#include "lib/pellutil/arm/arm_application.h"

namespace ZrRpc {

typedef Kesh::ArmApplication::OperationRegistrar ArmRegistrar;

extern ArmRegistrar arm_make_query_commit;           // MakeQueryOperation
extern ArmRegistrar arm_modify_query_commit;         // ModifyQueryOperation
extern ArmRegistrar arm_delete_query_commit;         // DeleteQueryOperation
extern ArmRegistrar arm_make_record_commit;          // RecordOperation of operation kind 5
extern ArmRegistrar arm_modify_record_commit;        // RecordOperation of any other kind
extern ArmRegistrar arm_delete_record_commit;        // DeleteRecordOperation
extern ArmRegistrar arm_make_attachment_commit;      // MakeModifyAttachmentOperation of operation kind 8
extern ArmRegistrar arm_modify_attachment_commit;    // MakeModifyAttachmentOperation of any other kind
extern ArmRegistrar arm_delete_attachment_commit;    // DeleteAttachmentOperation
extern ArmRegistrar arm_modify_dynamic_list_commit;  // ModifyDynamicListOperation

constexpr unsigned ARM_DELIVERY_REGISTRAR_COUNT = 10;

// The ten registrars in the order they were made, which is the order they are registered in.
ArmRegistrar* const* arm_delivery_registrars();

}  // namespace ZrRpc

#endif
