// The value-type codes of property replies and put values both servers share: the type item that starts
// every value of a fetch reply, the framing items (lists, unsupported, unavailable, errors) and the codes of
// put values.
#ifndef TAVCOMMON_FETCH_VALUE_TYPE_H
#define TAVCOMMON_FETCH_VALUE_TYPE_H

namespace TavCommon {

enum FetchValueType {
  FVT_STRING = 100001,
  FVT_EMPTY = 100002,
  FVT_ENUM = 100003,
  FVT_OID = 100004,
  FVT_INT = 100005,
  FVT_BOOL = 100006,
  FVT_DATE_TIME = 100007,
  FVT_LIST_START = 100008,
  FVT_LIST_END = 100009,
  FVT_PROPERTY_NAME = 100010,
  FVT_UNSUPPORTED = 100011,
  FVT_UNAVAILABLE = 100012,
  FVT_PROPERTY_ERROR = 100013,
  FVT_FATAL_ERROR = 100014,
  // A put value that removes the property: no payload.
  FVT_ABSENT = 100015,
  FVT_INT64 = 100017,
  FVT_XML = 100019,
  FVT_BINDING = 100020,
  FVT_STRING_LIST = 100021,
  FVT_RANGE = 100022,
};

}  // namespace TavCommon

#endif
