// The message catalogue "wcm_common": general texts of the request framework: request dumps and the session
// file. Code formats a text by its 0-based index (WCM_Status::format).
#ifndef WQWEB_WCM_COMMON_MSGS_H
#define WQWEB_WCM_COMMON_MSGS_H

#include "platform/vcstore/base/imsg.h"

extern "C" {
// The catalogue record of "wcm_common" (27 texts).
const imsg_catalogue_t* _wcm_lib_msg_table_adr();
}

#endif  // WQWEB_WCM_COMMON_MSGS_H
