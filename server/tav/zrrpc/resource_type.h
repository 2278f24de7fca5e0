// The resource type codes by which requests and replies name the kinds of change-request objects.
#ifndef ZRRPC_RESOURCE_TYPE_H
#define ZRRPC_RESOURCE_TYPE_H

namespace ZrRpc {

enum ResourceType {
  RT_NONE_SET = 0,
  RT_DBSET = 29,
  RT_USERDB = 30,
  RT_RECTYPE = 31,
  RT_RECORD = 32,
  RT_NONE = 33,
  RT_REPLICA = 34,
  RT_FIELDDEF = 35,
  RT_QUERY = 36,
  RT_QUERY_FOLDER = 37,
  RT_REPORT = 38,
  RT_REPORT_FORMAT = 39,
  RT_ACTION = 40,
  RT_FORM = 41,
  RT_HOOK = 42,
  RT_DYNAMIC_LIST = 43,
  RT_ATTACHMENT = 44,
  RT_ATTACHMENT_FOLDER = 45,
  RT_CURRENT_USER = 46,
  RT_USER = 47,
  RT_GROUP = 48,
};

}  // namespace ZrRpc

#endif
