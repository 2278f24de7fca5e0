// The message catalogue "wqw_rpcs": texts of the operation factory and the web operations. Code formats a
// text by its 0-based index (WCM_Status::format). The catalogue has 190 places; the texts of the operation
// factory are filled here, each web operation's own texts are filled as the operation is built (a place
// without a text formats as the status's "could not load message" text).
#ifndef WQWEB_WQW_RPCS_MSGS_H
#define WQWEB_WQW_RPCS_MSGS_H

#include "platform/vcstore/imsg.h"

// The catalogue record of "wqw_rpcs" (190 texts).
const imsg_catalogue_t* _wqw_rpcs_lib_msg_table_adr();

#endif  // WQWEB_WQW_RPCS_MSGS_H
