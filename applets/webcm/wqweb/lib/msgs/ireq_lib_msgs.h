// The message catalogue "ireq_lib": texts of the interaction-request messages.
// Code formats a text by its 0-based index (WCM_Status::format).
#ifndef WQWEB_IREQ_LIB_MSGS_H
#define WQWEB_IREQ_LIB_MSGS_H

#include "platform/vcstore/base/imsg.h"

extern "C" {
// The catalogue record of "ireq_lib" (12 texts).
const imsg_catalogue_t* _ireq_lib_libireq_msg_table_adr();
}

#endif  // WQWEB_IREQ_LIB_MSGS_H
