/*
 * Translates a target's type number into the word its URI begins with, its selector namespace and
 * the number the client uses for it. Words and namespaces come from one constant table through
 * text_of, while the type groups and client codes are computed from ranges of the numbers
 * themselves. Unknown types get null, NS_NONE, false or -1, so refusing them is left to the
 * caller.
 */
#include "server/tav/wqrpc/targets/target_types.h"

namespace WqRpc {

namespace {

struct TypeText {
  int type;
  // The region's word already ends in a colon and the others do not; the finished URI has one
  // colon either way, as in registryregion:sample and vob:/sample.
  const char* uri_word;
  Kesh::Selector::namespace_t ns;
};

// The element and version types have a URI word but no selector namespace; the tag-as-directory and the
// view-resident types have neither.
const TypeText kTypeTexts[] = {
    {ARG_REGISTRY_REGION, "registryregion:", Kesh::Selector::NS_REGISTRYREGION},
    {ARG_VOB, "vob", Kesh::Selector::NS_VOB},
    {ARG_VOBTAG, "vobtag", Kesh::Selector::NS_VOBTAG},
    {ARG_VIEW, "view", Kesh::Selector::NS_WORKSPACE},
    {ARG_VIEWTAG, "viewtag", Kesh::Selector::NS_VIEWTAG},
    {ARG_ACTIVITY, "activity", Kesh::Selector::NS_ACTIVITY},
    {ARG_BASELINE, "baseline", Kesh::Selector::NS_BASELINE},
    {ARG_COMPONENT, "component", Kesh::Selector::NS_COMPONENT},
    {ARG_FOLDER, "folder", Kesh::Selector::NS_FOLDER},
    {ARG_PROJECT, "project", Kesh::Selector::NS_PROJECT},
    {ARG_STREAM, "stream", Kesh::Selector::NS_STREAM},
    {ARG_ATTRIBUTE_TYPE, "attype", Kesh::Selector::NS_ATTYPE},
    {ARG_BRANCH_TYPE, "brtype", Kesh::Selector::NS_BRTYPE},
    {ARG_DIRECTORY_ELEMENT, "delem", Kesh::Selector::NS_NONE},
    {ARG_DIRECTORY_VERSION, "dver", Kesh::Selector::NS_NONE},
    {ARG_ELEMENT_TYPE, "eltype", Kesh::Selector::NS_ELTYPE},
    {ARG_FILE_ELEMENT, "felem", Kesh::Selector::NS_NONE},
    {ARG_FILE_VERSION, "fver", Kesh::Selector::NS_NONE},
    {ARG_HYPERLINK_TYPE, "hltype", Kesh::Selector::NS_HLTYPE},
    {ARG_HYPERLINK, "hlink", Kesh::Selector::NS_HLINK},
    {ARG_LABEL_TYPE, "lbtype", Kesh::Selector::NS_LBTYPE},
    {ARG_POOL, "pool", Kesh::Selector::NS_POOL},
    {ARG_TRIGGER_TYPE, "trtype", Kesh::Selector::NS_TRTYPE},
    {ARG_REPLICA, "replica", Kesh::Selector::NS_REPLICA},
    {ARG_DOMAIN_SERVER, "domainserver", Kesh::Selector::NS_DOMAINSERVER},
    {ARG_BRANCH, "branch", Kesh::Selector::NS_BRANCH},
};

const TypeText* text_of(int type) {
  for (const TypeText& t : kTypeTexts) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

}  // namespace

// Relies on the numeric order of the constants: a type numbered between two bounds joins the group
// without being named here.
bool is_vob_object_type(int type) {
  return (type >= ARG_ACTIVITY && type <= ARG_COMPONENT) ||
         (type >= ARG_FOLDER && type <= ARG_TRIGGER_TYPE) || type == ARG_REPLICA ||
         type == ARG_DOMAIN_SERVER || type == ARG_BRANCH;
}

bool is_view_resident_type(int type) {
  return type >= ARG_VIEW_RESIDENT_DIRECTORY && type <= ARG_VIEW_RESIDENT_SLINK;
}

const char* target_uri_word(int type) {
  const TypeText* t = text_of(type);
  return t != nullptr ? t->uri_word : nullptr;
}

Kesh::Selector::namespace_t target_namespace(int type, int marshal_kind) {
  // Must come before the lookup, because the table's row for ARG_VIEW gives the workspace
  // namespace, which is the one for view tags.
  if (type == ARG_VIEW && marshal_kind == MARSHAL_VIEW_UUID) return Kesh::Selector::NS_VIEWUUID;
  const TypeText* t = text_of(type);
  return t != nullptr ? t->ns : Kesh::Selector::NS_NONE;
}

// The view-resident types take codes 0 to 2, so types 1 to 9 move up to 3 to 11 and 13 to 27 move
// down to 12 to 26, and no two types share a code. As 0 is a real code, -1 marks a type without
// one.
int client_resource_code(int type) {
  if (type >= ARG_REGISTRY_REGION && type <= ARG_COMPONENT) return type + 2;
  switch (type) {
    case ARG_VIEW_RESIDENT_DIRECTORY: return 1;
    case ARG_VIEW_RESIDENT_FILE: return 0;
    case ARG_VIEW_RESIDENT_SLINK: return 2;
    default: break;
  }
  if ((type >= ARG_FOLDER && type <= ARG_TRIGGER_TYPE) || type == ARG_REPLICA || type == ARG_DOMAIN_SERVER ||
      type == ARG_BRANCH)
    return type - 1;
  return -1;
}

}  // namespace WqRpc
