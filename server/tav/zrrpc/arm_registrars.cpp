/*
 * Builds the ten global registrars from their transaction names and hands them out as one fixed
 * array of pointers, so that code can use one by name or walk them all in the order of definition.
 */
#include "server/tav/zrrpc/arm_registrars.h"

namespace ZrRpc {

// Defined in this order in one unit, so they are made, and registered, in the order of the list.
ArmRegistrar arm_make_query_commit(L"make_query_commit");
ArmRegistrar arm_modify_query_commit(L"modify_query_commit");
ArmRegistrar arm_delete_query_commit(L"delete_query_commit");
ArmRegistrar arm_make_record_commit(L"make_record_commit");
ArmRegistrar arm_modify_record_commit(L"modify_record_commit");
ArmRegistrar arm_delete_record_commit(L"delete_record_commit");
ArmRegistrar arm_make_attachment_commit(L"make_attachment_commit");
ArmRegistrar arm_modify_attachment_commit(L"modify_attachment_commit");
ArmRegistrar arm_delete_attachment_commit(L"delete_attachment_commit");
ArmRegistrar arm_modify_dynamic_list_commit(L"modify_dynamic_list_commit");

ArmRegistrar* const* arm_delivery_registrars() {
  // The size comes from the header's count: an entry too many does not compile, but one too few
  // leaves a null pointer at the end.
  static ArmRegistrar* const list[ARM_DELIVERY_REGISTRAR_COUNT] = {
      &arm_make_query_commit,          &arm_modify_query_commit,      &arm_delete_query_commit,
      &arm_make_record_commit,         &arm_modify_record_commit,     &arm_delete_record_commit,
      &arm_make_attachment_commit,     &arm_modify_attachment_commit, &arm_delete_attachment_commit,
      &arm_modify_dynamic_list_commit,
  };
  return list;
}

}  // namespace ZrRpc
