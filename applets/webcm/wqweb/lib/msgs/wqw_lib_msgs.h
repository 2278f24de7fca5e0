// The message catalogue "wqw_lib": texts of the library operations: the facade, the request-argument parser
// and the web operations. Code formats a text by its 0-based index (WCM_Status::format).
#ifndef WQWEB_WQW_LIB_MSGS_H
#define WQWEB_WQW_LIB_MSGS_H

#include "platform/vcstore/base/imsg.h"

extern "C" {
// The catalogue record of "wqw_lib" (254 texts).
const imsg_catalogue_t* _wqw_lib_lib_msg_table_adr();
}

// The catalogue as WCM_Status::format and the message printers take it.
inline const void* wqw_lib() { return _wqw_lib_lib_msg_table_adr(); }

#endif  // WQWEB_WQW_LIB_MSGS_H
