// The provider of a workspace query folder (resource type 37): its children, whether it may be read, written
// and have its access rights changed, and its access-control list as ACL: XML. Each entry of a list:
//
//   <ACL:acl-entry>
//     <ACL:acl-principal><ACL:acl-principal-name>group selector</ACL:acl-principal-name>
//       <ACL:acl-principal-kind><ACL:acl-principal-kind-group/></ACL:acl-principal-kind></ACL:acl-principal>
//     <ACL:acl-privilege><ZR:permission-read-only/></ACL:acl-privilege>   one of the five kinds
//     <ACL:resource>selector of the folder asked about</ACL:resource>
//     <ACL:controlled-resource>selector of the folder that defines the entry</ACL:controlled-resource>
//   </ACL:acl-entry>
//
// Dynamic properties GROUP_ACCESS:<words> and USER_ACCESS:<words> answer one principal's entries, the words
// separated by "-": an optional "nested" (the folder and every folder below it), "APPLIED" or another word
// for the effective entries, then the principal's name (cut at the next "-").
#ifndef ZRRPC_QUERY_FOLDER_PROPS_H
#define ZRRPC_QUERY_FOLDER_PROPS_H

#include "server/tav/zrrpc/props/queries/query_item_props.h"

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/xml_doc_elem.h"

namespace ZrRpc {

class QueryFolderProps : public QueryItemProps {
 public:
  QueryFolderProps(LoginSession* login_session, const AdBucketPtr& bucket);
  // The item's bucket, if it has one, is the folder's.
  QueryFolderProps(LoginSession* login_session, const StateItemPtr& item);
  ~QueryFolderProps() override;

  void fetch_prop(FetchPropResponses& responses, int prop_id) override;
  // TEAM:applied-access-control-entries replaces the folder's list (in the state item for a folder being
  // made); CTG:folder-needs-refresh reads the folder again. Removals: 51 or 64.
  void put_prop(BasePropValue* value) override;
  std::string describe() const override;
  const std::set<int>& supported_props() const override;

  // A new permission set from the entries under `root`; "Incorrect XML for ACL List" for an entry without a
  // known group or a kind, "Unknown permission kind" for an unknown privilege element (both reason 40).
  static AdPermissionSetPtr parse_acl(const AdAccessControlMgr& access, const Kesh::DomParser::Elem& root);

 private:
  AdFolderPtr folder() const;
  void fetch_children(FetchPropResponses& responses, bool as_map);
  void fetch_permission_set(FetchPropResponses& responses, int root_tag, const AdPermissionSetPtr& set);
  void fetch_group_listing(FetchPropResponses& responses);
  void fetch_principal_acl(FetchPropResponses& responses, int prop_id);
  void fetch_principal_permissions(FetchPropResponses& responses, int principal, bool is_group, bool applied,
                                   bool nested);
  void collect_effective_permissions(int principal, bool is_group, const AdBucketPtr& bucket,
                                     const AdWorkspaceMgr& mgr, Kesh::XmlDoc::Elem& root, int depth);
  static void write_permission_entry(const AdWorkspaceMgr& mgr, const AdSessionPtr& session,
                                     const AdBucketPtr& folder_bucket, const AdPermission& permission,
                                     Kesh::XmlDoc::Elem& element);
  static void write_acl_entry(const AdSessionPtr& session, const AdBucketPtr& folder_bucket,
                              const AdBucketPtr& object_bucket, const Kesh::UString& group_name, int kind,
                              Kesh::XmlDoc::Elem& element);

  StateItemPtr holder_;
  QueryItemStateItem* state_item_;
};

}  // namespace ZrRpc

#endif
