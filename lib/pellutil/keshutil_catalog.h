// The utility library's message catalogue "keshutil 21". Code addresses an entry by its 1-based index.
#ifndef KESH_KESHUTIL_CATALOG_H
#define KESH_KESHUTIL_CATALOG_H

namespace Kesh {

// Entry 0 is "keshutil 21"; entries 1 to 21 are the messages.
extern const char* const keshutil_catalog[22];

enum keshutil_msg_t {
  KESHUTIL_MSG_UUID_CREATE = 1,  // %d: the generator's error
  KESHUTIL_MSG_UUID_NO_ADDRESS = 2,
  KESHUTIL_MSG_INTERNAL_ERROR = 3,  // %s function, %s line, %s file
  KESHUTIL_MSG_ILLEGAL_VALUE = 4,   // %s function
  KESHUTIL_MSG_XMLTAG_ILLEGAL_ID = 5,
  KESHUTIL_MSG_XMLTAG_ILLEGAL_NS = 6,
  KESHUTIL_MSG_OID_FORMAT = 7,  // %s argument name, %s value
  KESHUTIL_MSG_IDENTITY_LENGTH_FORMAT = 8,
  KESHUTIL_MSG_IDENTITY_LENGTH_STRING = 9,
  KESHUTIL_MSG_IDENTITY_STRING_SIZE = 10,
  KESHUTIL_MSG_IDENTITY_HEX = 11,
  KESHUTIL_MSG_URI_INVALID = 12,
  KESHUTIL_MSG_URI_ESCAPE = 13,
  KESHUTIL_MSG_TEMP_CREATE = 14,  // %s reason
  KESHUTIL_MSG_FILE_OPEN = 15,    // %s file, %s reason
  KESHUTIL_MSG_FILE_READ = 16,
  KESHUTIL_MSG_FILE_WRITE = 17,
  KESHUTIL_MSG_FILE_CLOSE = 18,
  KESHUTIL_MSG_DEFAULT_CHARSET = 19,
  KESHUTIL_MSG_ARM_ERROR = 20,         // %s reason
  KESHUTIL_MSG_SELECTOR_INVALID = 21,  // %s selector, %s reason
};

}  // namespace Kesh

#endif  // KESH_KESHUTIL_CATALOG_H
