// The kinds of object a request can name (target types) and the ways a target addresses its object (marshal
// kinds), with their text forms and the client's own numbering of target types.
//
// Target types 7 to 9, 13 to 27, 33, 49 and 50 are the repository objects ("VOB objects"); codes 28 to 32
// and 34 to 48 are not used by this program. The same codes name the property providers of the resource
// factory.
#ifndef WQRPC_TARGETS_TARGET_TYPES_H
#define WQRPC_TARGETS_TARGET_TYPES_H

#include "lib/pellutil/selector.h"

namespace WqRpc {

enum TargetType {
  ARG_NONE = 0,
  ARG_REGISTRY_REGION = 1,
  ARG_VOB = 2,
  ARG_VOBTAG = 3,
  ARG_VOB_TAG_AS_DIRECTORY = 4,
  ARG_VIEW = 5,
  ARG_VIEWTAG = 6,
  ARG_ACTIVITY = 7,
  ARG_BASELINE = 8,
  ARG_COMPONENT = 9,
  ARG_VIEW_RESIDENT_DIRECTORY = 10,
  ARG_VIEW_RESIDENT_FILE = 11,
  ARG_VIEW_RESIDENT_SLINK = 12,
  ARG_FOLDER = 13,
  ARG_PROJECT = 14,
  ARG_STREAM = 15,
  ARG_ATTRIBUTE_TYPE = 16,
  ARG_BRANCH_TYPE = 17,
  ARG_DIRECTORY_ELEMENT = 18,
  ARG_DIRECTORY_VERSION = 19,
  ARG_ELEMENT_TYPE = 20,
  ARG_FILE_ELEMENT = 21,
  ARG_FILE_VERSION = 22,
  ARG_HYPERLINK_TYPE = 23,
  ARG_HYPERLINK = 24,
  ARG_LABEL_TYPE = 25,
  ARG_POOL = 26,
  ARG_TRIGGER_TYPE = 27,
  ARG_REPLICA = 33,
  ARG_DOMAIN_SERVER = 49,
  ARG_BRANCH = 50,
};

// How a target addresses its object; decides which record follows the kind on the wire. Kinds outside 1 to
// 14 carry no record.
enum MarshalKind {
  MARSHAL_NONE = 0,
  MARSHAL_VOB_TAG = 1,
  MARSHAL_VIEW_TAG = 2,
  MARSHAL_REPLICA_OID = 3,
  MARSHAL_VIEW_UUID = 4,
  MARSHAL_FAMILY_OID = 5,
  MARSHAL_NAME = 6,
  MARSHAL_DBID = 7,
  MARSHAL_OIDS = 8,
  MARSHAL_FSO_HANDLE = 9,
  MARSHAL_VIEW_PATH = 10,
  MARSHAL_VOB_TAG_ENTRY = 11,
  MARSHAL_VIEW_TAG_ENTRY = 12,
  MARSHAL_REGION = 13,
  MARSHAL_TAG_PAIR = 14,
  MARSHAL_LAST = MARSHAL_TAG_PAIR,
};

bool is_vob_object_type(int type);
bool is_view_resident_type(int type);
// The word a target's URI starts with ("registryregion:" for a region, whose word carries its colon); null
// for a type without one.
const char* target_uri_word(int type);
// The selector namespace of a type; NS_NONE for a type without one. A view's namespace depends on its
// marshal kind: "workspace" (by tag) or "viewuuid" (by uuid).
Kesh::Selector::namespace_t target_namespace(int type, int marshal_kind);
// The client's code of a target type: 1 to 9 -> type + 2; 10 -> 1; 11 -> 0; 12 -> 2; 13 to 27, 33, 49 and
// 50 -> type - 1; any other -> -1.
int client_resource_code(int type);

}  // namespace WqRpc

#endif
