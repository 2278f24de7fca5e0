// The message catalogue "wqw_prop" of the XML property requests: library "props_lib", facility 1, three texts
// addressed by 0-based index (their message numbers 1, 2 and 4 ride along but are never used for look-up).
// The property requests print them through the message library, so they reach the captured messages of the
// property or request being answered.
#ifndef WQWEB_WQW_PROP_MSGS_H
#define WQWEB_WQW_PROP_MSGS_H

#include "platform/vcstore/base/imsg.h"

// Indexes of the texts.
enum wqw_prop_msg {
  WQW_PROP_MISSING_ARGUMENT = 0,      // request name, argument name (printed by nothing in this library)
  WQW_PROP_UNSUPPORTED_RESOURCE = 1,  // resource type name
  WQW_PROP_NO_ROOT_DIRECTORY = 2,     // component name
};

const imsg_catalogue_t* _wqw_prop_lib_msg_table_adr();

#endif  // WQWEB_WQW_PROP_MSGS_H
