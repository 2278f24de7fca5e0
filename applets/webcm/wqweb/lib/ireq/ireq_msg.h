// Interaction-request messages: an ordered list of name and value texts, and its text form shared by the web
// library, the version-control server and trigger processes:
//
//   <name>=<value, each line feed written as backslash and n><LF>      one line per element, in order
//
// Nothing else is escaped (a backslash followed by n in a value reads back as a line feed); a message without
// elements is the empty text. Reading back, every line must hold "=" and end with a line feed; the name runs
// to the first "=". A name may occur more than once; a look-up finds the first.
//
// Every allocation of a message comes from one storage area; nothing is freed one by one. STG_HEAP_AREA
// stands for the heap. Failures print a text of the "ireq_lib" catalogue; the functions answer plain values.
#ifndef WQWEB_IREQ_MSG_H
#define WQWEB_IREQ_MSG_H

#include "platform/vcstore/base/stg.h"

extern "C" {

typedef struct ireq_msg_s {
  stg_area_t area;
  int count;
  int capacity;
  char** names;
  char** values;
} ireq_msg_t;

// Elements of the channel.
#define IREQ_MSG_PROTOCOL "MsgProtocol"
#define IREQ_MSG_VERSION "MsgVersion"
#define IREQ_MSG_CONNECTION "MsgConnection"
#define IREQ_MSG_SEQ_ID "MsgSeqID"
#define IREQ_MSG_TIMEOUT "TimeOut"
#define IREQ_MSG_TYPE "MsgType"
#define IREQ_MSG_ERROR_MESSAGE "ErrorMessage"
#define IREQ_PROTOCOL_KEEPALIVE "PROTOCOL_KEEPALIVE"

// A message holding MsgProtocol and MsgVersion; NULL when the area is NULL or memory runs out.
ireq_msg_t* ireq_msg_create(stg_area_t area, const char* protocol, const char* version, int capacity);
ireq_msg_t* ireq_msg_alloc(stg_area_t area, int capacity);
// 1 when added (copies of both texts), 0 when an argument is NULL or memory runs out.
int ireq_msg_add_element(ireq_msg_t* msg, const char* name, const char* value);
// 1 and the first value of the name, or 0 and NULL.
int ireq_msg_get_element(const ireq_msg_t* msg, const char* name, const char** value);
int ireq_msg_find(const ireq_msg_t* msg, const char* name);
// Advances *position (start at -1) and answers the name there, or NULL past the end.
const char* ireq_msg_next_key(const ireq_msg_t* msg, int* position);
// 0 and the text in the area, or 1 and NULL.
int ireq_msg_to_string(const ireq_msg_t* msg, stg_area_t area, char** text);
// The message of a text, or NULL (a text that does not parse prints catalogue text 3).
ireq_msg_t* ireq_msg_from_string(stg_area_t area, const char* text);
// The pieces between delimiters (occurrences + 1 of them): 0, or 1 when memory runs out.
int ireq_msg_delimited_list_to_array(stg_area_t area, const char* text, char delimiter, char*** array,
                                     int* count);
int ireq_msg_array_to_delimited_list(stg_area_t area, char* const* array, int count, char** text,
                                     char delimiter);

}  // extern "C"

#endif  // WQWEB_IREQ_MSG_H
