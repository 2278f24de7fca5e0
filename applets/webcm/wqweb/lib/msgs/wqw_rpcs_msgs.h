// The message catalogue "wqw_rpcs": texts of the operation factory and the web operations. Code formats a
// text by its 0-based index (WCM_Status::format); the message numbers (1 to 203, with gaps) ride along
// but are never used for look-up.
#ifndef WQWEB_WQW_RPCS_MSGS_H
#define WQWEB_WQW_RPCS_MSGS_H

#include "platform/vcstore/base/imsg.h"

// The catalogue record of "wqw_rpcs" (190 texts).
const imsg_catalogue_t* _wqw_rpcs_lib_msg_table_adr();

#endif  // WQWEB_WQW_RPCS_MSGS_H
