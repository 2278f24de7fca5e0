/*
 * Answers property reads and writes for a workspace query folder, translating between object-model
 * permissions and ACL XML. A read enters at fetch_prop, which sorts out a folder without a bucket
 * and a bucket that is no folder before it hands over to a helper. The permission helpers build
 * their whole document first and record it last, and their entries all pass through
 * write_acl_entry. A write enters at put_prop, where parse_acl turns the XML back into a
 * permission set. For a folder still being made, the state item carries that set between put_prop
 * and a later fetch_prop.
 */
#include "server/tav/zrrpc/props/queries/query_folder_props.h"

#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <vector>

#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;
using Elem = Kesh::XmlDoc::Elem;

constexpr int kReasonRemoveRefused = 51;
constexpr int kMsgInternalError = 65;
constexpr int kMsgUnknownPrincipal = 109;
// Property ids from here up are tested for a dynamic namespace in fetch_prop; lower ids go
// straight to the base class when the switch does not know them.
constexpr int kFirstDynamicId = 1000000;
// Children listed: queries, charts, folders, reports and report formats; the nested walk: folders.
constexpr unsigned kChildMask = 0x307;
constexpr unsigned kFolderMask = 0x4;
constexpr int kResourceListElement = 7;
// The same id has to open the list and label each binding in it, so both calls in fetch_children
// use this constant.
constexpr int kBinding = 100020;
// A walk below a folder stops this deep.
constexpr int kMaxWalkDepth = 256;

struct KindTag {
  int kind;
  T::Id tag;
};
// Read in both directions: kind_tag goes from number to element when a list is written, tag_kind
// from element to number when one is parsed. Each number and each tag must therefore stay unique,
// since the first match wins.
const KindTag kKinds[] = {{1, T::ZR_PERMISSION_NO_ACCESS},
                          {2, T::ZR_PERMISSION_READ_ONLY},
                          {3, T::ZR_PERMISSION_READ_WRITE},
                          {4, T::ZR_PERMISSION_READ_LIMITED},
                          {5, T::ZR_PERMISSION_CHANGE}};

[[noreturn]] void raise_unknown_kind() { raise_internal_error(utext("Unknown permission kind"), nullptr); }

// A number without a row raises instead of returning a default, so 0 or 6 ends the whole reply
// with an error.
T::Id kind_tag(int kind) {
  for (const KindTag& k : kKinds) {
    if (k.kind == kind) {
      return k.tag;
    }
  }
  raise_unknown_kind();
}

int tag_kind(T::Id tag) {
  for (const KindTag& k : kKinds) {
    if (k.tag == tag) {
      return k.kind;
    }
  }
  raise_unknown_kind();
}

// An object-model failure of a permission read or write: reason 40, message 65 with its text.
[[noreturn]] void raise_permission_failure(const PaMsgException& e) {
  raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgInternalError, Kesh::UMessage::Arg());
}

bool security_enabled(LoginSession* login) { return login->ad_session()->IsWorkspaceFolderSecurityEnabled(); }

// The "-"-separated words of a dynamic principal name.
struct PrincipalName {
  bool nested = false;
  bool applied = false;
  // Stays empty when the text has too few words: "APPLIED" alone sets applied and leaves no name.
  Kesh::UString name;
};

// Reads the words by position. "nested-APPLIED-Leads" gives nested, applied and "Leads"; "x-Leads"
// gives neither flag and "Leads". The comparison is exact, and "nested" counts only as the first
// word.
PrincipalName read_principal_name(const Kesh::UString& text) {
  std::vector<Kesh::UString> words;
  Kesh::UString word;
  for (unsigned i = 0; i < text.length(); ++i) {
    if (text[i] == u'-') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(text[i]);
    }
  }
  // The last word has no "-" after it, so it is added here. This also guarantees at least one
  // word, which makes words[0] valid for an empty text.
  words.push_back(word);
  PrincipalName out;
  size_t next = 0;
  if (words[0] == utext("nested")) {
    out.nested = true;
    ++next;
  }
  // Whatever stands here is used up as the access word, even if it is not "APPLIED". A lone
  // "Leads" is thus read as a request for effective entries with an empty name.
  if (next < words.size()) {
    out.applied = words[next] == utext("APPLIED");
    ++next;
  }
  if (next < words.size()) {
    out.name = words[next];
  }
  return out;
}

}  // namespace

QueryFolderProps::QueryFolderProps(LoginSession* login_session, const AdBucketPtr& bucket)
    : QueryItemProps(login_session, bucket), state_item_(nullptr) {}

// The base starts with an empty bucket because the item's type must be checked before its bucket
// can be asked for. holder_ keeps the item alive for as long as the raw state_item_ pointer is in
// use.
QueryFolderProps::QueryFolderProps(LoginSession* login_session, const StateItemPtr& item)
    : QueryItemProps(login_session, AdBucketPtr()), holder_(item), state_item_(query_item(item)) {
  bucket_ = state_item_->bucket();
}

QueryFolderProps::~QueryFolderProps() = default;

// Gives an empty pointer for a bucket of another kind, which callers report as an unsupported
// property. Callers test bucket_ themselves first.
AdFolderPtr QueryFolderProps::folder() const {
  if (!is_folder_bucket(&bucket_)) {
    return AdFolderPtr();
  }
  return AdFolder::LookupFolderFromBucket(bucket_);
}

void QueryFolderProps::fetch_prop(FetchPropResponses& responses, int prop_id) {
  switch (prop_id) {
    case T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES:
    case T::TEAM_POSSIBLE_ACCESS_RIGHTS:
    case T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES:
    case T::TEAM_ACCESS_RIGHTS: {
      // Comes before the bucket is looked at, so with folder security off even a bucket that is no
      // folder answers an empty XML value rather than an unsupported property.
      if (!security_enabled(login_session())) {
        responses.record_empty(T::MPT_XML);
        return;
      }
      // Without a bucket only the applied list can have content, namely the set that put_prop left
      // in the state item. The other three ids pass an empty pointer on and so come out as empty
      // XML.
      if (!bucket_) {
        AdPermissionSetPtr pending;
        if (prop_id == T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES && state_item_ != nullptr &&
            state_item_->permission_set()) {
          pending = std::make_shared<AdPermissionSet>(*state_item_->permission_set());
        }
        fetch_permission_set(responses, prop_id, pending);
        return;
      }
      AdFolderPtr f = folder();
      if (!f) {
        responses.unsupported_property();
        return;
      }
      // The effective entries arrive as a list of strings and not as a permission set, so they
      // take their own path.
      if (prop_id == T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES) {
        fetch_group_listing(responses);
        return;
      }
      AdPermissionSetPtr set;
      AdPermissionPtr own;
      try {
        if (prop_id == T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES) {
          set = f->GetAppliedPermissions();
        } else if (prop_id == T::TEAM_POSSIBLE_ACCESS_RIGHTS) {
          set = f->GetPossiblePermissions();
        } else {
          own = f->GetPermission();
        }
      } catch (const PaMsgException& e) {
        raise_permission_failure(e);
      }
      if (prop_id != T::TEAM_ACCESS_RIGHTS) {
        fetch_permission_set(responses, prop_id, set);
      } else if (!own) {
        responses.record_empty(T::MPT_XML);
      } else {
        // A single permission is written straight into the root, with no acl-entry element around
        // it, unlike the lists.
        Elem root(T::TEAM_ACCESS_RIGHTS);
        write_permission_entry(AdWorkspaceMgr(login_session()->ad_session()), login_session()->ad_session(),
                               bucket_, *own, root);
        responses.record_xml(Kesh::XmlDoc(root));
      }
      return;
    }
    // A folder without a bucket answers true, so a client may set access rights while it is still
    // making the folder; put_prop then keeps them in the state item.
    case T::TEAM_CAN_CHANGE_ACCESS_RIGHTS: {
      if (!security_enabled(login_session())) {
        responses.record_empty(T::MPT_BOOL);
      } else if (!bucket_) {
        responses.record_bool(true);
      } else if (AdFolderPtr f = folder()) {
        responses.record_bool(f->CanChangePermissions());
      } else {
        responses.unsupported_property();
      }
      return;
    }
    // These two do not depend on whether folder security is on; a folder without a bucket counts
    // as both readable and writable.
    case T::CTG_IS_READABLE:
    case T::CTG_IS_WRITABLE: {
      if (!bucket_) {
        responses.record_bool(true);
      } else if (AdFolderPtr f = folder()) {
        responses.record_bool(prop_id == T::CTG_IS_READABLE ? f->IsReadable() : f->IsWritable());
      } else {
        responses.unsupported_property();
      }
      return;
    }
    case T::CTG_CHILD_LIST:
    case T::CTG_QUERY_FOLDER_ITEMS:
    case T::CTG_CHILD_MAP:
      if (!bucket_) {
        responses.record_empty(T::MPT_RESOURCE_LIST);
      } else {
        fetch_children(responses, prop_id == T::CTG_CHILD_MAP);
      }
      return;
    default: break;
  }
  if (prop_id >= kFirstDynamicId) {
    // Other dynamic namespaces fall through to the base class below.
    const T::NsId ns = dynamic_prop_namespace(prop_id);
    if (ns == T::NS_GROUP_ACCESS || ns == T::NS_USER_ACCESS) {
      if (!bucket_) {
        responses.record_empty(T::MPT_XML);
      } else {
        fetch_principal_acl(responses, prop_id);
      }
      return;
    }
  }
  QueryItemProps::fetch_prop(responses, prop_id);
}

// Holds the process lock from reading the child ids until the last one is recorded. With as_map
// each child is a binding that carries its name; otherwise it is a plain resource reference.
void QueryFolderProps::fetch_children(FetchPropResponses& responses, bool as_map) {
  Kesh::CriticalSection hold(process_lock());
  std::vector<unsigned> ids;
  folder_child_bucket_ids(bucket_, kChildMask, ids);
  // Tested before the list is opened, so that a folder without children gives a typed empty value
  // instead of an opened and closed list.
  if (ids.empty()) {
    responses.record_empty(as_map ? T::MPT_CHILD_MAP : T::MPT_RESOURCE_LIST);
    return;
  }
  AdWorkspaceMgrPtr mgr = bucket_->GetSession()->GetWorkspaceMgr();
  responses.start_list_property_values(as_map ? kBinding : kResourceListElement);
  for (unsigned id : ids) {
    AdBucketPtr child = mgr->LookupBucket(static_cast<int>(id));
    // An id whose bucket can't be looked up is left out, so the reply may hold fewer elements than
    // there are ids.
    if (!child) {
      continue;
    }
    if (as_map) {
      responses.record_query_obj_binding(kBinding, from_om_text(child->GetName()),
                                         bucket_reference_kind(child), child->GetDbId());
    } else {
      responses.record_resource(bucket_reference_kind(child), child->GetDbId(), 0, 0, 0);
    }
  }
  responses.end_list_property_values();
}

// root_tag is both the property id and the tag of the root element. The effective and own-rights
// ids arrive here only for a folder without a bucket, which is why they always answer empty. A set
// of length 0 also answers empty and not as a root without entries.
void QueryFolderProps::fetch_permission_set(FetchPropResponses& responses, int root_tag,
                                            const AdPermissionSetPtr& set) {
  if (!set || set->GetLength() < 1 || root_tag == T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES ||
      root_tag == T::TEAM_ACCESS_RIGHTS) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  // The session decides which workspace manager resolves the defining folders and which repository
  // name goes into the selectors. bucket_ can be used here because a folder without a bucket has
  // no set of possible rights and has already returned above.
  const AdSessionPtr session =
      root_tag == T::TEAM_POSSIBLE_ACCESS_RIGHTS ? bucket_->GetSession() : login_session()->ad_session();
  AdWorkspaceMgr mgr(session);
  Elem root(static_cast<T::Id>(root_tag));
  for (int i = 0; i < set->GetLength(); ++i) {
    write_permission_entry(mgr, session, bucket_, *set->GetItem(i), root.add_elem(T::ACL_ACL_ENTRY));
  }
  responses.record_xml(Kesh::XmlDoc(root));
}

// Call this only after folder() has been found non-empty, as fetch_prop does; the result is used
// here without another test.
void QueryFolderProps::fetch_group_listing(FetchPropResponses& responses) {
  std::vector<std::u16string> list;
  try {
    folder()->GetAllGroupPermissions(list, 0);
  } catch (const PaMsgException& e) {
    raise_permission_failure(e);
  }
  if (list.empty()) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  Elem root(T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES);
  // The list is flat, three strings to a group: the name first and the kinds third, with the
  // second not read. The bound skips an incomplete group at the end: with 7 strings k takes 0 and
  // 3, and the seventh is ignored.
  for (size_t k = 0; k + 2 < list.size(); k += 3) {
    const Kesh::UString group = from_om_text(list[k]);
    const Kesh::UString kinds = from_om_text(list[k + 2]);
    Kesh::UString piece;
    // Runs one step past the end so that the last kind is written without a tab after it. For "2",
    // tab, "5" the tab at i = 1 writes kind 2 and the end at i = 3 writes kind 5, giving two
    // entries for the same group.
    for (unsigned i = 0; i <= kinds.length(); ++i) {
      if (i < kinds.length() && kinds[i] != u'\t') {
        piece.push_back(kinds[i]);
        continue;
      }
      bool ok = true;
      const unsigned long kind = to_ulong(piece, ok);
      // Both selectors name this folder, as the listing is not asked for a defining object. A
      // piece that is not a number goes in as 0, which kind_tag rejects, so it fails the reply
      // rather than dropping an entry.
      write_acl_entry(bucket_->GetSession(), bucket_, bucket_, group, ok ? static_cast<int>(kind) : 0,
                      root.add_elem(T::ACL_ACL_ENTRY));
      piece.clear();
    }
  }
  responses.record_xml(Kesh::XmlDoc(root));
}

void QueryFolderProps::fetch_principal_acl(FetchPropResponses& responses, int prop_id) {
  const PrincipalName principal = read_principal_name(dynamic_prop_name(prop_id));
  const bool is_group = dynamic_prop_namespace(prop_id) == T::NS_GROUP_ACCESS;
  // A principal that cannot be found is this property's own error (reason 53), written rather than thrown:
  // the fetch boundary would answer any thrown exception as reason 39 without its message.
  int id = 0;
  try {
    // The inner block turns an object-model failure of the lookup into the not-found reason, and
    // the outer one records it together with the id 0 case. Both kinds of failure so reach the
    // client as an error of this property alone.
    try {
      AdAccessControlMgrPtr access = AdAccessControlMgr::Get(login_session()->ad_session());
      id = is_group ? access->LookupGroupByName(om_text(principal.name))
                    : access->LookupUserByName(om_text(principal.name));
    } catch (const PaMsgException& e) {
      raise_from_core_exception(e, REASON_NOT_FOUND, zrrpc_catalogue, kMsgInternalError,
                                Kesh::UMessage::Arg());
    }
    if (id == 0) {
      raise_reason(REASON_NOT_FOUND, Kesh::UMessage(zrrpc_catalogue, kMsgUnknownPrincipal,
                                                    Kesh::UMessage::Arg(principal.name)));
    }
  } catch (const Kesh::TAVException& e) {
    responses.property_error(e);
    return;
  }
  // Stands outside the try blocks, so a failure while reading permissions is thrown on and not
  // reported as a principal that was not found.
  fetch_principal_permissions(responses, id, is_group, principal.applied, principal.nested);
}

// The two flags choose among four reads: nested alone walks the sub-folders here, nested with
// applied asks the object model to discover the entries, applied alone reads this folder's applied
// set, and neither gives the single effective permission.
void QueryFolderProps::fetch_principal_permissions(FetchPropResponses& responses, int principal,
                                                   bool is_group, bool applied, bool nested) {
  const AdSessionPtr session = bucket_->GetSession();
  // Returns before the folder test below, so a bucket that is no folder, or a walk that finds
  // nothing, answers a root element without entries.
  if (nested && !applied) {
    Elem root(T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES);
    collect_effective_permissions(principal, is_group, bucket_, AdWorkspaceMgr(session), root, 0);
    responses.record_xml(Kesh::XmlDoc(root));
    return;
  }
  AdFolderPtr f = folder();
  if (!f) {
    responses.unsupported_property();
    return;
  }
  AdPermissionSetPtr set;
  AdPermissionPtr one;
  try {
    if (nested) {
      set = is_group ? f->DiscoverPermissionsForGroup(principal) : f->DiscoverPermissionsForUser(principal);
    } else if (!applied) {
      one = is_group ? f->GetPermissionForGroup(principal) : f->GetPermissionForUser(principal);
    } else {
      set =
          is_group ? f->GetAppliedPermissionsForGroup(principal) : f->GetAppliedPermissionsForUser(principal);
    }
  } catch (const PaMsgException& e) {
    raise_permission_failure(e);
  }
  // Only one of the two pointers is filled by the branches above, so this covers both a missing
  // permission and a missing or empty set.
  if (!one && (!set || set->GetLength() == 0)) {
    responses.record_empty(T::MPT_XML);
    return;
  }
  AdWorkspaceMgr mgr(login_session()->ad_session());
  Elem root(applied ? T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES : T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES);
  if (one) {
    write_permission_entry(mgr, login_session()->ad_session(), bucket_, *one,
                           root.add_elem(T::ACL_ACL_ENTRY));
  } else {
    for (int i = 0; i < set->GetLength(); ++i) {
      write_permission_entry(mgr, login_session()->ad_session(), bucket_, *set->GetItem(i),
                             root.add_elem(T::ACL_ACL_ENTRY));
    }
  }
  responses.record_xml(Kesh::XmlDoc(root));
}

// Writes this folder's entry before those of its sub-folders, all side by side under the one
// shared root. Each entry names the folder it was read from, which is how a client tells the
// levels apart.
void QueryFolderProps::collect_effective_permissions(int principal, bool is_group, const AdBucketPtr& bucket,
                                                     const AdWorkspaceMgr& mgr, Elem& root, int depth) {
  // An item that is no folder has no permissions and no sub-folders.
  if (depth >= kMaxWalkDepth || !is_folder_bucket(&bucket)) {
    return;
  }
  AdFolderPtr f = AdFolder::LookupFolderFromBucket(bucket);
  AdPermissionPtr permission;
  try {
    permission = is_group ? f->GetPermissionForGroup(principal) : f->GetPermissionForUser(principal);
  } catch (const PaMsgException& e) {
    raise_permission_failure(e);
  }
  if (permission) {
    write_permission_entry(mgr, bucket->GetSession(), bucket, *permission, root.add_elem(T::ACL_ACL_ENTRY));
  }
  std::vector<unsigned> ids;
  folder_child_bucket_ids(bucket, kFolderMask, ids);
  for (unsigned id : ids) {
    collect_effective_permissions(principal, is_group, mgr.GetBucket(static_cast<int>(id)), mgr, root,
                                  depth + 1);
  }
}

void QueryFolderProps::write_permission_entry(const AdWorkspaceMgr& mgr, const AdSessionPtr& session,
                                              const AdBucketPtr& folder_bucket,
                                              const AdPermission& permission, Elem& element) {
  // The object a permission names may be a different folder from the one asked about. If the
  // lookup finds none, write_acl_entry leaves out the controlled-resource element.
  const AdBucketPtr defining = mgr.LookupBucket(permission.GetObjectId());
  write_acl_entry(session, folder_bucket, defining, from_om_text(permission.GetGroupName(3)),
                  permission.GetKind(), element);
}

// Fills an element that the caller has already added, or the root itself for a single permission.
// The principal is written as a group in each case, also when the permission was read for a user.
void QueryFolderProps::write_acl_entry(const AdSessionPtr& session, const AdBucketPtr& folder_bucket,
                                       const AdBucketPtr& object_bucket, const Kesh::UString& group_name,
                                       int kind, Elem& element) {
  const Kesh::UString repository = from_om_text(session->GetSessionDbSetName());
  Elem& principal = element.add_elem(T::ACL_ACL_PRINCIPAL);
  principal.add_elem(T::ACL_ACL_PRINCIPAL_NAME, Kesh::Selector(Kesh::Selector::NS_GROUP, group_name,
                                                               Kesh::Selector::DOMAIN_ZR, repository)
                                                    .to_string_with_domain());
  principal.add_elem(T::ACL_ACL_PRINCIPAL_KIND).add_elem(T::ACL_ACL_PRINCIPAL_KIND_GROUP);
  // kind_tag may raise when the principal has already been added. No half-made entry gets out,
  // because callers record the document only after the last entry.
  element.add_elem(T::ACL_ACL_PRIVILEGE).add_elem(kind_tag(kind));
  if (folder_bucket) {
    element.add_elem(T::ACL_RESOURCE, bucket_folder_selector(folder_bucket));
  }
  if (object_bucket) {
    element.add_elem(T::ACL_CONTROLLED_RESOURCE, bucket_folder_selector(object_bucket));
  }
}

void QueryFolderProps::put_prop(BasePropValue* value) {
  const int prop_id = value->prop_id();
  if (value->is_remove()) {
    raise_reason(supports_prop(prop_id) ? kReasonRemoveRefused : REASON_UNSUPPORTED_PROPERTY);
  }
  if (prop_id == T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES) {
    // With folder security off the new list is dropped without an error, and its XML is not even
    // parsed.
    if (!security_enabled(login_session())) {
      return;
    }
    try {
      AdAccessControlMgrPtr access = AdAccessControlMgr::Get(login_session()->ad_session());
      AdPermissionSetPtr set;
      if (!value->is_empty()) {
        Kesh::DomParser& parser =
            checked_cast<PropValue<XmlPropValue>>(value, "PropValue<XmlPropValue>")->value().parser();
        Kesh::DomParser::Elem root = parser.root();
        if (!root.is_empty()) {
          set = parse_acl(*access, root);
        }
      }
      // An empty value, or a root element that is empty, becomes a set of no permissions. Such a
      // write therefore clears the folder's list instead of leaving it as it was.
      if (!set) {
        set = access->BuildPermissionSet(nullptr, 0);
      }
      if (!bucket_) {
        state_item_->set_permission_set(set);
      } else {
        AdFolder::LookupFolderFromBucket(bucket_)->SetPermissions(set);
      }
    } catch (const PaMsgException& e) {
      raise_permission_failure(e);
    }
    return;
  }
  if (prop_id == T::CTG_FOLDER_NEEDS_REFRESH) {
    // A folder that is only being made has nothing stored to read again.
    if (bucket_) {
      try {
        AdFolder::LookupFolderFromBucket(bucket_)->Refresh(1);
      } catch (const PaMsgException& e) {
        raise_permission_failure(e);
      }
    }
    return;
  }
  PropsResource::put_prop(value);
}

// Group and kind start at 0, which stands for not found. Children other than the principal and the
// privilege are passed over, so the resource elements that write_acl_entry adds do no harm when a
// client sends a fetched list back.
AdPermissionSetPtr QueryFolderProps::parse_acl(const AdAccessControlMgr& access,
                                               const Kesh::DomParser::Elem& root) {
  std::vector<AdPermissionPtr> permissions;
  // next_child moves the element it is called on forward, so the loop works on a copy and leaves
  // the caller's root alone.
  Kesh::DomParser::Elem entries(root);
  for (Kesh::DomParser::Elem entry = entries.next_child(); !entry.is_nil(); entry = entries.next_child()) {
    int group = 0;
    int kind = 0;
    Kesh::DomParser::Elem parts(entry);
    for (Kesh::DomParser::Elem part = parts.next_child(); !part.is_nil(); part = parts.next_child()) {
      if (part.tag() == T::ACL_ACL_PRINCIPAL) {
        const Kesh::Selector selector(part.child(T::ACL_ACL_PRINCIPAL_NAME).data());
        if (selector.is_object_name_selector()) {
          group = access.LookupGroupByName(om_text(selector.object_name()));
        } else {
          bool ok = true;
          const unsigned long id = to_ulong(selector.object_name(), ok);
          // Group ids are int, so 2147483647 is the largest that fits; 2147483648 is refused here
          // before the cast could change its value.
          if (!ok || id > 2147483647ul) {
            raise_reason(REASON_BAD_NUMBER);
          }
          // An empty result means that no group has this id. The group then stays unset, and the
          // check after the loop rejects the entry.
          if (!access.LookupGroupByDbId(static_cast<int>(id)).empty()) {
            group = static_cast<int>(id);
          }
        }
      } else if (part.tag() == T::ACL_ACL_PRIVILEGE) {
        Kesh::DomParser::Elem privilege(part);
        // Only the first child of the privilege counts. With no child, tag 0 is looked up so that
        // tag_kind raises its usual error.
        Kesh::DomParser::Elem first = privilege.next_child();
        kind = tag_kind(first.is_nil() ? T::Id(0) : first.tag());
      }
    }
    // Raises before put_prop has stored anything, so one bad entry leaves the whole existing list
    // untouched.
    if (group == 0 || kind == 0) {
      raise_internal_error(utext("Incorrect XML for ACL List"), nullptr);
    }
    AdPermissionPtr permission = access.BuildPermission();
    permission->SetGroup(group);
    permission->SetKind(kind);
    permissions.push_back(permission);
  }
  return access.BuildPermissionSet(permissions.data(), static_cast<int>(permissions.size()));
}

std::string QueryFolderProps::describe() const { return describe_bucket("QueryFolderProps"); }

// Both sets add the same ids and differ only in the base set beneath them. They are static because
// a reference is returned, and the choice is made anew on each call.
const std::set<int>& QueryFolderProps::supported_props() const {
  static const std::set<int> with =
      with_item_props(true, {T::CTG_CHILD_LIST, T::CTG_CHILD_MAP, T::CTG_IS_READABLE, T::CTG_IS_WRITABLE,
                             T::CTG_QUERY_FOLDER_ITEMS, T::TEAM_ACCESS_RIGHTS,
                             T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, T::TEAM_CAN_CHANGE_ACCESS_RIGHTS,
                             T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES, T::TEAM_POSSIBLE_ACCESS_RIGHTS});
  static const std::set<int> without =
      with_item_props(false, {T::CTG_CHILD_LIST, T::CTG_CHILD_MAP, T::CTG_IS_READABLE, T::CTG_IS_WRITABLE,
                              T::CTG_QUERY_FOLDER_ITEMS, T::TEAM_ACCESS_RIGHTS,
                              T::TEAM_APPLIED_ACCESS_CONTROL_ENTRIES, T::TEAM_CAN_CHANGE_ACCESS_RIGHTS,
                              T::TEAM_EFFECTIVE_ACCESS_CONTROL_ENTRIES, T::TEAM_POSSIBLE_ACCESS_RIGHTS});
  return has_bucket() ? with : without;
}

}  // namespace ZrRpc
