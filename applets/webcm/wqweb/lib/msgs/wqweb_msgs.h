// The message catalogue "wqweb": texts of the request entry, the operation dispatch and the change-request
// credentials. Code formats a text by its 0-based index (WCM_Status::format).
#ifndef WQWEB_WQWEB_MSGS_H
#define WQWEB_WQWEB_MSGS_H

#include "platform/vcstore/base/imsg.h"

extern "C" {
// The catalogue record of "wqweb" (105 texts).
const imsg_catalogue_t* _wqweb_lib_msg_table_adr();
}

#endif  // WQWEB_WQWEB_MSGS_H
