/*
 * Answers reads and writes of the properties shared by repository objects, working from the
 * repository, database id, creation event and kind that a subclass supplies. A read enters
 * fetch_prop, which switches on the property id, asks the libraries and records the answer in the
 * sink; the two lists and the lock have their own builders. A write enters put_prop, which refuses
 * an absent value before it dispatches to the lock or the comment. Ids not handled here go on to
 * PropsResource. Library results taken from a PropertyArea are recorded while that area is still
 * in scope.
 */
#include "server/tav/wqrpc/props/objects/vob_base_props.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_sum_string.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/dav_time.h"
#include "lib/pellutil/xmltag.h"

#include <cstring>
#include <string>
#include <vector>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// Library status codes. The first is tolerated by the lock and event lookups, the second by the
// attribute listing, and the third is raised here when a lock names too many excluded users.
constexpr int kNotFound = 1002;
constexpr int kListNotFound = 1052;
constexpr int kInvalid = 1072;
constexpr int kLockEvent = 5;
// Used both when a lock is read and when one is set, so the two calls ask for the same thing.
constexpr int kLockFlags = 1;
constexpr int kMasterFlags = 1;
constexpr int kDirectionFrom = 1;
constexpr int kDirectionTo = 2;
// At most this many users may be left out of a lock (the libraries' own bound on a list of names).
constexpr size_t kMaxExcludedUsers = 4096;

// Both ends of a range count: with {1, 18} and {20, 20}, the values 18 and 20 match and 19 does
// not.
bool in_ranges(int value, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& range : ranges) {
    if (value >= range.first && value <= range.second) return true;
  }
  return false;
}

// The libraries' internal well-known hyperlink types, which hyperlink lists never show.
bool is_hidden_hyperlink_type(int well_known) {
  // Codes 23 and 25 are hidden while 24 is shown. 0 lies outside the ranges, so a type for which
  // no well-known code was found stays visible.
  return in_ranges(well_known, {{23, 23}, {25, 32}, {53, 53}, {66, 69}, {75, 77}});
}

// Gives the element tag that names an attribute's value type. 0 means the kind has no tag, and the
// caller tests for it before it converts the value.
int32_t attribute_value_tag(int kind) {
  switch (kind) {
    case 1: return Tag::WQ_ATTRIBUTE_VALUE_TYPE_INTEGER;
    case 2: return Tag::WQ_ATTRIBUTE_VALUE_TYPE_REAL;
    case 3: return Tag::WQ_ATTRIBUTE_VALUE_TYPE_TIME;
    case 4: return Tag::WQ_ATTRIBUTE_VALUE_TYPE_STRING;
    case 5: return Tag::WQ_ATTRIBUTE_VALUE_TYPE_OPAQUE;
    default: return 0;
  }
}

// The event record of a change made now by the identity in force, with `comment`.
void current_event(WqStatus& status, stg_area_t area, const char* comment, vob_event_info_t& event) {
  // The comment is stored as a pointer, not copied, so the caller's text must outlive the last use
  // of the event. A null comment becomes an empty text.
  WQRPC_CHECK(status, vob_event_info_get_curr(0, area, &event));
  event.comment = const_cast<char*>(comment != nullptr ? comment : "");
}

// Whether an XML put value is a document without a root element (an empty text is one).
bool has_no_root(TavRpc::XmlPropValue& xml, Kesh::DomParser::Elem& root) {
  // The blank test comes first so that the parser is not asked for a root when there is no text;
  // root then stays as the caller passed it.
  if (xml.is_blank()) return true;
  root = xml.dom_parser().root();
  return root.is_nil();
}

}  // namespace

VobBaseProps::VobBaseProps() = default;

VobBaseProps::~VobBaseProps() = default;

vob_vob_h_t VobBaseProps::vob_handle() { return get_sum_vob().handle(); }

// The kind sets differ in small gaps: kind 7 takes attributes and mastership but no lock, and kind
// 3 takes attributes and a lock but no mastership. Check each set on its own when a kind is added.
bool VobBaseProps::is_attribute_kind(int m) { return in_ranges(m, {{1, 18}, {20, 20}, {24, 25}, {27, 34}}); }
bool VobBaseProps::is_lockable_kind(int m) {
  return in_ranges(m, {{1, 6}, {8, 8}, {11, 18}, {20, 20}, {27, 34}});
}
bool VobBaseProps::is_mastership_kind(int m) {
  return in_ranges(m, {{1, 2}, {4, 5}, {7, 7}, {10, 11}, {13, 16}, {18, 18}, {20, 20}, {24, 24}, {27, 34}});
}
bool VobBaseProps::is_renamable_kind(int m) { return in_ranges(m, {{12, 18}, {20, 20}, {24, 24}, {27, 34}}); }
bool VobBaseProps::is_mode_kind(int m) { return m == 2 || m == 4 || m == 5 || m == 7 || m == 9; }
// These kinds are also in the lockable set, which lets fetch_lock_info look for a global type's
// lock event after its own kind test.
bool VobBaseProps::is_type_kind(int m) { return in_ranges(m, {{13, 16}, {20, 20}}); }

void VobBaseProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VobBaseProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_ATTRIBUTE_LIST: fetch_attribute_list(sink); return;
    case Tag::WQ_HYPERLINK_LIST: fetch_hyperlink_list(sink); return;
    case Tag::WQ_LOCK_INFO: fetch_lock_info(sink); return;
    case Tag::WQ_WQ_MASTER_REPLICA: {
      const vob_vob_h_t vob = vob_handle();
      vob_dbid_t master = 0;
      // The master comes back as a database id in this same repository, so it is recorded together
      // with this handle.
      WQRPC_CHECK(status, vob_obj_get_master(vob, get_dbid(), kMasterFlags, &master));
      sink.record_resource(PVT_REPLICA, vob, static_cast<uint32_t>(master));
      return;
    }
    case Tag::CTG_CREATOR_GROUP_NAME:
    case Tag::CTG_CREATOR_LOGIN_NAME:
    case Tag::TEAM_COMMENT:
    // Four texts come from one creation event; the id picks the field below.
    case Tag::TEAM_CREATOR_DISPLAY_NAME: {
      PropertyArea area;
      vob_event_info_t event{};
      get_creation_event(area, event);
      const char* text = prop_id == Tag::CTG_CREATOR_GROUP_NAME   ? event.group
                         : prop_id == Tag::CTG_CREATOR_LOGIN_NAME ? event.user
                         : prop_id == Tag::TEAM_COMMENT           ? event.comment
                                                                  : event.alt_user;
      // The libraries keep no display name apart from the login where none was recorded.
      if (prop_id == Tag::TEAM_CREATOR_DISPLAY_NAME && (text == nullptr || *text == '\0')) text = event.user;
      // A field the event leaves null is answered as an empty text, not as a missing value.
      sink.record_native_string(text != nullptr ? text : "");
      return;
    }
    case Tag::TEAM_CREATION_DATE: {
      PropertyArea area;
      vob_event_info_t event{};
      get_creation_event(area, event);
      // A time of 0 is taken as no date, so the answer is an empty date value instead of a date
      // made from 0.
      if (event.time == 0) {
        sink.record_empty(Tag::MPT_DATE_TIME);
      } else {
        sink.record_time_value(event.time);
      }
      return;
    }
    case Tag::CTG_CURRENT_REPLICA: {
      const vob_vob_h_t vob = vob_handle();
      // The replica is known here by its uuid, but a resource is recorded by database id, hence
      // the two steps from uuid to oid and from oid to id.
      tbs_uuid_t uuid;
      WQRPC_CHECK(status, vob_ob_get_replica_uuid(vob, &uuid));
      tbs_oid_t oid;
      tbs_uuid_to_oid(&uuid, &oid);
      vob_dbid_t replica = 0;
      WQRPC_CHECK(status, vob_obj_oid_to_dbid(vob, &oid, &replica));
      sink.record_resource(PVT_REPLICA, vob, static_cast<uint32_t>(replica));
      return;
    }
    case Tag::TEAMPVT_FAMILY_OID: {
      tbs_oid_t oid;
      WQRPC_CHECK(status, vob_ob_get_vob_oid(vob_handle(), &oid));
      sink.record_tbs_oid(oid);
      return;
    }
    case Tag::WQ_HAS_LOCAL_MASTERSHIP: {
      const SUM_VobObject object(get_sum_vob(), get_dbid());
      int local = 0;
      WQRPC_CHECK(status, object.has_local_mastership(&local));
      sink.record_bool(local != 0);
      return;
    }
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

// Builds one document with a name element followed by a value element for each attribute. The
// status of the listing is tested by hand because one failure code means no attributes and must
// not be raised.
void VobBaseProps::fetch_attribute_list(FetchPropResponses& sink) {
  WqStatus status("VobBaseProps::fetch_prop");
  const vob_vob_h_t vob = vob_handle();
  PropertyArea area;
  cmd_utl_attr_t* records = nullptr;
  int count = 0;
  status.status = cmd_utl_get_attrs(vob, get_dbid(), 0, -1, area, &records, &count);
  // The libraries answer "none listed" for an object without attributes.
  if (status.status == kListNotFound) status.status = 0;
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  if (count <= 0 || records == nullptr) {
    sink.record_empty(Tag::MPT_XML);
    return;
  }
  Kesh::XmlDoc::Elem root(Tag::WQ_ATTRIBUTE_LIST);
  for (int i = 0; i < count; ++i) {
    char name[256];
    // An attribute whose type name cannot be read is left out, and the rest are still listed.
    if (vob_obj_get_name(vob, records[i].type, sizeof name, name) != 0) continue;
    const int32_t value_tag = attribute_value_tag(records[i].value.kind);
    if (value_tag == 0) {
      status.status = 0;
      status.raise(__FILE__, __LINE__);
    }
    char* text = nullptr;
    WQRPC_CHECK(status, vob_val_value_to_str(&records[i].value, 0, area, &text));
    // Name and value are siblings, tied together by order alone: two attributes give name, value,
    // name, value. Anything added between them would break the pairing.
    root.add_elem(Tag::WQ_ATTRIBUTE_NAME, native_text(name));
    root.add_elem(static_cast<Tag::Id>(value_tag), native_text(text));
  }
  sink.record_xml(Kesh::XmlDoc(root));
}

// Lists the object's hyperlinks in two passes, first those that start at it, then those that end
// at it. The list is opened before the passes and closed after them, so an object without
// hyperlinks gets an empty list.
void VobBaseProps::fetch_hyperlink_list(FetchPropResponses& sink) {
  WqStatus status("VobBaseProps::fetch_prop");
  const vob_vob_h_t vob = vob_handle();
  const uint32_t dbid = get_dbid();
  sink.start_list_property_values(PVT_HYPERLINK);
  for (const int direction : {kDirectionFrom, kDirectionTo}) {
    PropertyArea area;
    cmd_utl_hlink_t* records = nullptr;
    int count = 0;
    // Whatever stops the listing of one direction ends that pass only.
    if (cmd_utl_get_hlinks(vob, dbid, 0, direction, area, &records, &count) != 0 || records == nullptr)
      continue;
    for (int i = 0; i < count; ++i) {
      const cmd_utl_hlink_t& record = records[i];
      // The type is looked up in this repository, so its id must come from an end that lives here:
      // the from end if it does, otherwise the to end.
      const vob_dbid_t type = record.from.vob == vob ? record.from.type : record.to.type;
      int well_known = 0;
      vob_obj_find_wkobj(vob, type, &well_known);
      if (is_hidden_hyperlink_type(well_known)) continue;
      // A link from the object to itself was already recorded in the from pass, so the to pass
      // skips it.
      if (direction == kDirectionTo && record.from.vob == record.to.vob &&
          record.from.object == record.to.object)
        continue;
      sink.record_resource(PVT_HYPERLINK, vob, static_cast<uint32_t>(record.hlink));
    }
  }
  sink.end_list_property_values();
}

// Describes the lock in two steps: the lock record gives the obsolete flag and the exempt users,
// and the lock event gives who, when and why. An object of an unlockable kind is answered empty
// before the libraries are asked.
void VobBaseProps::fetch_lock_info(FetchPropResponses& sink) {
  WqStatus status("VobBaseProps::fetch_prop");
  const int mtype = get_mtype();
  if (!is_lockable_kind(mtype)) {
    sink.record_empty(Tag::MPT_XML);
    return;
  }
  const vob_vob_h_t vob = vob_handle();
  const uint32_t dbid = get_dbid();
  PropertyArea area;
  vob_lock_info_t* lock = nullptr;
  status.status = vob_obj_get_lock(vob, dbid, kLockFlags, area, &lock);
  // Not found means the object is not locked, which is an answer and not an error.
  if (status.status == kNotFound) {
    sink.record_empty(Tag::MPT_XML);
    return;
  }
  if (status.status != 0 || lock == nullptr) status.raise(__FILE__, __LINE__);
  vob_event_info_t event{};
  status.status = vob_obj_find_event(vob, dbid, kLockEvent, area, &event);
  // The lock was found, so a missing event does not end the read: a type tries its global type
  // next, and other kinds go on with have_event false.
  bool have_event = status.status == 0;
  if (status.status == kNotFound && is_type_kind(mtype)) {
    // A type's lock may be held by the global type it stands for.
    vob_vob_h_t global_vob = nullptr;
    vob_dbid_t global_type = 0;
    WQRPC_CHECK(status, vob_type_find_gtype(vob, dbid, &global_vob, &global_type));
    WQRPC_CHECK(status, vob_obj_find_event(global_vob, global_type, kLockEvent, area, &event));
    have_event = true;
  } else if (status.status != 0 && status.status != kNotFound) {
    status.raise(__FILE__, __LINE__);
  }
  Kesh::XmlDoc::Elem root(Tag::WQ_LOCK_INFO);
  // Without a lock event the lock's user, date and description are not known: they are left empty.
  root.add_elem(Tag::WQ_LOCKED_BY_USER, have_event ? native_text(event.user) : Kesh::UString());
  root.add_elem(Tag::WQ_LOCKED_ON_DATE,
                have_event ? Kesh::DavTime(event.time).to_string(Kesh::DavTime::ISO8601) : Kesh::UString());
  // The same "1" that put_lock_info reads back as obsolete.
  root.add_elem(Tag::WQ_LOCKED_OBSOLETE, Kesh::UString(lock->obsolete ? L"1" : L"0"));
  root.add_elem(Tag::WQ_LOCK_DESCRIPTION, have_event ? native_text(event.comment) : Kesh::UString());
  for (int i = 0; i < lock->exempt_count && lock->exempt_users != nullptr; ++i)
    root.add_elem(Tag::WQ_LOCK_EXCLUDED_USER, native_text(lock->exempt_users[i]));
  sink.record_xml(Kesh::XmlDoc(root));
}

void VobBaseProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("VobBaseProps::put_prop");
  // Done before the switch, so the branches below can rely on a value that is not absent.
  refuse_absent_value(value, is_supported(value.prop_id()));
  switch (value.prop_id()) {
    case Tag::WQ_LOCK_INFO: put_lock_info(value); return;
    case Tag::TEAM_COMMENT: {
      const SUM_String text = prop_value_sum_string(value);
      const SUM_VobObject object(get_sum_vob(), get_dbid());
      WQRPC_CHECK(status, object.set_description(text, nullptr));
      return;
    }
    default: PropsResource::put_prop(value);
  }
}

// Replaces the lock from a document, or unlocks when there is none. The document is read to its
// end before the libraries are called, so an error found while reading leaves the lock as it was.
void VobBaseProps::put_lock_info(TavRpc::BasePropValue& value) {
  WqStatus status("VobBaseProps::put_prop");
  if (!is_lockable_kind(get_mtype())) raise_reason(REASON_PUT_NOT_SUPPORTED);
  const vob_vob_h_t vob = vob_handle();
  const uint32_t dbid = get_dbid();
  PropertyArea area;
  Kesh::DomParser::Elem root;
  // The order matters: an empty value goes straight to unlocking, and the type check is applied to
  // values that carry something.
  if (value.is_empty_value() ||
      has_no_root(checked_put_value<TavRpc::XmlPropValue>(value, "PropValue<XmlPropValue>"), root)) {
    value.mark_used();
    vob_event_info_t event{};
    current_event(status, area, "", event);
    WQRPC_CHECK(status, vob_obj_unlock(vob, dbid, "", &event));
    return;
  }
  bool obsolete = false;
  Kesh::UString description;
  std::vector<std::string> excluded;
  Kesh::DomParser::Elem children(root);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    if (child.tag() == Tag::WQ_LOCKED_OBSOLETE) {
      // Exactly "1" sets the flag; any other text, such as "true", clears it. If the element or
      // the description is repeated, the last one counts.
      obsolete = child.data() == Kesh::UString(L"1");
    } else if (child.tag() == Tag::WQ_LOCK_DESCRIPTION) {
      description = child.data();
    } else if (child.tag() == Tag::WQ_LOCK_EXCLUDED_USER) {
      // Tested before the name is added, so 4096 users are accepted and the next one is refused.
      if (excluded.size() >= kMaxExcludedUsers) {
        status.status = kInvalid;
        status.raise(__FILE__, __LINE__);
      }
      const NativeString user(child.data());
      // The converted text belongs to a NativeString that ends with this turn of the loop, so it
      // is copied.
      excluded.push_back(user.get() != nullptr ? user.get() : "");
    }
  }
  // At least one slot is requested, so that a lock without excluded users does not ask for zero
  // bytes.
  auto* users =
      static_cast<char**>(stg_alloc(area, sizeof(char*) * (excluded.empty() ? 1 : excluded.size())));
  for (size_t i = 0; i < excluded.size() && users != nullptr; ++i) {
    users[i] = static_cast<char*>(stg_alloc(area, excluded[i].size() + 1));
    if (users[i] != nullptr) std::memcpy(users[i], excluded[i].c_str(), excluded[i].size() + 1);
  }
  // Must stay in scope until the lock call below, because the event keeps a pointer to its text.
  const NativeString comment(description);
  vob_event_info_t event{};
  current_event(status, area, comment.get(), event);
  WQRPC_CHECK(status, vob_obj_lock(vob, dbid, obsolete ? 1 : 0, kLockFlags, users,
                                   static_cast<int>(excluded.size()), "", &event));
}

const std::set<int32_t>& VobBaseProps::supported_properties() const {
  // Built at the first call and then shared by later instances, so nothing that depends on one
  // object may go in. The ids added are those with a case in fetch_prop; keep the two in step.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = PropsResource::supported_properties();
    own.insert({Tag::WQ_ATTRIBUTE_LIST, Tag::WQ_HYPERLINK_LIST, Tag::WQ_LOCK_INFO, Tag::WQ_WQ_MASTER_REPLICA,
                Tag::CTG_CREATOR_GROUP_NAME, Tag::CTG_CREATOR_LOGIN_NAME, Tag::CTG_CURRENT_REPLICA,
                Tag::TEAMPVT_FAMILY_OID, Tag::TEAM_COMMENT, Tag::TEAM_CREATION_DATE,
                Tag::TEAM_CREATOR_DISPLAY_NAME, Tag::WQ_HAS_LOCAL_MASTERSHIP});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
