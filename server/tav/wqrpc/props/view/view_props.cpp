/*
 * Answers reads and writes of a view's properties. The constructor finds the view in the registry
 * and keeps its tag, host and storage; host and storage later open the view library for flags,
 * owner, creator, dates and access history. Reads go through one switch that hands the larger
 * answers to helpers, and an id without a case goes to the base class. Writes handle the config
 * spec and the current activity, and pass other ids to the base class as well. Checked library
 * results go through a WqStatus, which is raised when it is not zero.
 */
#include "server/tav/wqrpc/props/view/view_props.h"

#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/view_info.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/props/target_prop_value.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/dav_time.h"
#include "lib/pellutil/xmltag.h"

#include <array>
#include <string>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// Used in two ways: the constructor sets it when the registry has no entry for the view, and
// fetch_prop compares it with the status of the stream and activity calls to turn that one failure
// into an empty value.
constexpr int kNotFound = 1002;
constexpr int kViewObjectEntry = 0;
constexpr int kViewTagEntry = 1;
// Field numbers of a registry entry, read through entry_text; kFieldUuid is instead the field that
// both searches match on.
constexpr int kFieldHost = 3;
constexpr int kFieldStorage = 5;
constexpr int kFieldTag = 10;
constexpr int kFieldUuid = 14;
constexpr int kMessageProppatchFailed = 32;
// Bit 0 of an access record's flags: the record is not valid.
constexpr unsigned int kRecordNotValid = 0x1;

// The view information of the view library for one property, freed with the service handle.
class ViewInformation {
 public:
  // Gets the service handle first, since view_get_info needs it. adm_get_svch reports twice, by
  // its return value and through `second`, so both are tested. A destructor does not run for an
  // object whose constructor did not finish, so the failing path has to free service_ here before
  // it raises.
  ViewInformation(WqStatus& status, const std::string& host, const std::string& storage) {
    int second = 0;
    WQRPC_CHECK(status, adm_get_svch(host.c_str(), &service_, &second));
    status.status = second;
    if (status.status == 0) status.status = view_get_info(service_, storage.c_str(), &info_);
    if (status.status != 0) {
      adm_free_svch(service_);
      status.raise(__FILE__, __LINE__);
    }
  }
  ~ViewInformation() {
    // The information goes before the handle it was read through, the reverse of the order in
    // which they were obtained.
    view_get_info_free(info_);
    adm_free_svch(service_);
  }
  // A copy would hold the same two pointers and free them a second time.
  ViewInformation(const ViewInformation&) = delete;
  ViewInformation& operator=(const ViewInformation&) = delete;
  // The reference is good for as long as this object lives.
  const view_info_t& get() const { return *info_; }

 private:
  adm_svch_t service_ = nullptr;
  view_info_t* info_ = nullptr;
};

// The later of two access records: a missing one loses, one marked not valid loses, else the greater time
// (its low 32 bits, unsigned) wins and equal times keep the first.
const view_event_rec_t* later(const view_event_rec_t* first, const view_event_rec_t* second) {
  // The result can still be null or marked not valid, because `second` is returned untested when
  // `first` loses. Times 100 and 130 give `second`; 130 and 130 give `first`.
  if (first == nullptr || (first->flags & kRecordNotValid) != 0) return second;
  if (second == nullptr || (second->flags & kRecordNotValid) != 0) return first;
  return static_cast<uint32_t>(second->time) > static_cast<uint32_t>(first->time) ? second : first;
}

// Works in two steps: it keeps one event for each of the kinds 0 to 6, then derives the six shown
// entries from those through `later`. The pointers in `last` refer into info.events, so nothing is
// copied until the document is built.
Kesh::XmlDoc::Elem access_document(const view_info_t& info) {
  std::array<const view_event_rec_t*, 7> last{};
  for (int i = 0; i < info.event_count && info.events != nullptr; ++i) {
    const view_event_rec_t& event = info.events[i];
    // The range test keeps the index inside the seven slots. An event further down the list
    // replaces an earlier one of its kind whatever their times. One with a non-zero flag word is
    // skipped, so it cannot displace a usable event.
    if (event.kind >= 0 && event.kind <= 6 && event.flags == 0)
      last[static_cast<size_t>(event.kind)] = &event;
  }
  const view_event_rec_t* modified = last[0];
  // The order of the kinds settles ties, as `later` keeps its first argument. With kind 0 at t,
  // kind 4 at t and kind 5 at t + 30, kind 4 does not replace kind 0 but kind 5 does.
  for (int kind : {2, 4, 5, 6}) modified = later(modified, last[static_cast<size_t>(kind)]);
  // Starts from `modified`, so a change counts as an access too. With kinds 5 and 3 both at t + 30
  // the answer stays the kind 5 event.
  const view_event_rec_t* accessed = later(later(modified, last[1]), last[3]);
  // On equal times the configuration update is the creation's.
  const view_event_rec_t* configured = later(last[0], last[4]);
  // The order here is the order in the document. The two private data entries come straight from
  // one kind, with no comparison.
  const std::pair<const char*, const view_event_rec_t*> shown[] = {
      {"AccessCreated", last[0]},
      {"AccessLastModified", modified},
      {"AccessLastAccessed", accessed},
      {"AccessLastPrivateDataRead", last[1]},
      {"AccessLastPrivateDataUpdate", last[2]},
      {"AccessLastConfigSpecUpdate", configured},
  };
  Kesh::XmlDoc::Elem root(Tag::WQ_VIEW_ACCESS_INFO);
  for (const auto& entry : shown) {
    // A missing record leaves no trace in the document, not even an empty element.
    if (entry.second == nullptr) continue;
    // The five elements of an entry are added straight to the root without a wrapper, so a reader
    // has to group them by their order.
    root.add_elem(Tag::WQ_VIEW_ACCESS_EVENT_KIND, Kesh::UString(Kesh::Utf8String(std::string(entry.first))));
    root.add_elem(Tag::WQ_VIEW_ACCESS_EVENT_DATE,
                  Kesh::DavTime(entry.second->time).to_string(Kesh::DavTime::ISO8601));
    root.add_elem(Tag::WQ_VIEW_ACCESS_EVENT_USER, native_text(entry.second->user));
    root.add_elem(Tag::WQ_VIEW_ACCESS_EVENT_GROUP, native_text(entry.second->group));
    root.add_elem(Tag::WQ_VIEW_ACCESS_EVENT_HOST, native_text(entry.second->host));
  }
  return root;
}

// The lines of a text, each with its line end (the last may lack one).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // `next` lies past the line end, so "a\nb" yields "a\n" and "b", and joining the lines gives
    // the text back unchanged. An empty text gives no lines.
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

// One text of a registry entry into `out`; any failure is `missing` (0 keeps the library's status).
int entry_text(rgy_entry_t entry, int field, std::string& out, int missing) {
  char text[1024];
  const int status = rgy_getstring_from_entry(entry, field, sizeof text, text);
  // `out` is assigned after this test, so a failing read leaves it as it was.
  if (status != 0) return missing != 0 ? missing : status;
  out = text;
  return 0;
}

}  // namespace

ViewProps::ViewProps(const SUM_View& view) : view_(view) {
  WqStatus status("ViewProps::ViewProps");
  // The uuid comes first because both registry searches below match on it.
  WQRPC_CHECK(status, view_.uuid(uuid_));
  const char* region = nullptr;
  WQRPC_CHECK(status, rgy_get_default_region(&region));
  // The view's tag entry in the default region gives its tag and host.
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entry = nullptr;
  int count = 0;
  status.status =
      rgy_findbyuuid_entry(kViewTagEntry, 0, region, kFieldUuid, &uuid_.uuid(), &cursor, 1, &entry, &count);
  // A failing search and an empty one both become kNotFound here, while the object search below
  // keeps the library's status when it fails.
  if (status.status != 0 || count == 0) status.status = kNotFound;
  // The steps are chained on a zero status instead of raising at once, so that the entry and the
  // cursor are released on the failing paths too.
  if (status.status == 0) status.status = entry_text(entry, kFieldTag, tag_, kNotFound);
  if (status.status == 0) status.status = entry_text(entry, kFieldHost, host_, 0);
  if (count > 0) rgy_delete_entry(entry);
  rgy_close_cursor(&cursor);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // Its object entry, of any region, gives its storage.
  count = 0;
  // The first search left its own values in these variables; a stale count would make the release
  // below delete an entry that is already deleted.
  entry = nullptr;
  status.status = rgy_findbyuuid_entry(kViewObjectEntry, 0, nullptr, kFieldUuid, &uuid_.uuid(), &cursor, 1,
                                       &entry, &count);
  if (status.status == 0 && count == 0) status.status = kNotFound;
  if (status.status == 0) status.status = entry_text(entry, kFieldStorage, storage_, 0);
  if (count > 0) rgy_delete_entry(entry);
  rgy_close_cursor(&cursor);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
}

ViewProps::~ViewProps() {
  tag_.clear();
  host_.clear();
  storage_.clear();
}

void ViewProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ViewProps::fetch_props");
  // The first nine ids share fetch_view_info because they need the view library's information; the
  // other cases are answered without opening it.
  switch (prop_id) {
    case Tag::WQ_ARE_PERMISSIONS_VALID:
    case Tag::WQ_IS_EXPRESS:
    case Tag::WQ_IS_READ_ONLY:
    case Tag::WQ_WQ_PERMISSIONS:
    case Tag::WQ_VIEW_ACCESS_INFO:
    case Tag::CTG_CREATOR_GROUP_NAME:
    case Tag::CTG_CREATOR_LOGIN_NAME:
    case Tag::TEAM_CREATOR_DISPLAY_NAME:
    case Tag::TEAM_CREATION_DATE: fetch_view_info(sink, prop_id); return;
    case Tag::WQ_CONFIG_SPEC: fetch_config_spec(sink); return;
    case Tag::WQ_IS_OXA_VIEW: {
      bool oxa = false;
      WQRPC_CHECK(status, SUM_View::is_sum_view(view_, oxa));
      sink.record_bool(oxa);
      return;
    }
    case Tag::WQ_WQ_PARENT: sink.record_empty(Tag::MPT_RESOURCE); return;
    case Tag::CTG_PARENT_LIST: sink.record_empty(Tag::MPT_RESOURCE_LIST); return;
    case Tag::WQ_TEXT_MODE: {
      view_handle_t handle = nullptr;
      WQRPC_CHECK(status, view_.handle(&handle));
      int mode = 0;
      status.status = view_get_text_mode(handle, &mode);
      // Freed before the status is tested, so that a failing call does not leak the handle.
      view_free_handle(handle);
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      switch (mode) {
        case 0: sink.record_enum(Tag::WQ_TEXT_MODE_TRANSPARENT); return;
        case 1: sink.record_enum(Tag::WQ_TEXT_MODE_INSERT_CR); return;
        case 2: sink.record_enum(Tag::WQ_TEXT_MODE_NL_TO_CR); return;
        case 3: sink.record_enum(Tag::WQ_TEXT_MODE_STRIP_CR); return;
        default:
          TavRpc::InternalErrorException::raise(
              Kesh::UString(Kesh::Utf8String(std::string("unknown text mode"))));
      }
    }
    case Tag::WQ_VIEW_STREAM: {
      SUM_Stream stream;
      status.status = view_.stream(stream);
      // A view without a stream is an ordinary answer, an empty resource; other non-zero statuses
      // are raised. The current activity below is treated the same way.
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(stream);
      return;
    }
    case Tag::WQ_VIEW_TAG: {
      SUM_String tag;
      // The tag is asked of the view object, not taken from tag_, and is paired with the default
      // region, for example bob_base with sample.
      view_.tag(tag);
      const char* region = nullptr;
      WQRPC_CHECK(status, rgy_get_default_region(&region));
      sink.record_view_vob_tag(PVT_VIEW_TAG, native_text(tag.string()), native_text(region));
      return;
    }
    case Tag::CTG_CURRENT_ACTIVITY: {
      SUM_Activity activity;
      status.status = view_.current_activity(activity);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(activity);
      return;
    }
    case Tag::CTG_WORKSPACE: sink.record_view(view_); return;
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

void ViewProps::fetch_view_info(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ViewProps::fetch_props");
  // Lives to the end of the method, so `info` and the strings it points to stay valid while the
  // sink records them.
  const ViewInformation information(status, host_, storage_);
  const view_info_t& info = information.get();
  switch (prop_id) {
    case Tag::WQ_ARE_PERMISSIONS_VALID:
      // The library's bit says that the protection is not valid, so this answer is the inverse of
      // the bit, while the next two report theirs as it stands.
      sink.record_bool((info.flags & VIEW_INFO_PROTECTION_INVALID) == 0);
      return;
    case Tag::WQ_IS_EXPRESS: sink.record_bool((info.flags & VIEW_INFO_EXPRESS) != 0); return;
    case Tag::WQ_IS_READ_ONLY: sink.record_bool((info.flags & VIEW_INFO_READ_ONLY) != 0); return;
    case Tag::WQ_WQ_PERMISSIONS: {
      Kesh::XmlDoc::Elem root(Tag::WQ_WQ_PERMISSIONS);
      root.add_elem(Tag::WQ_PERMISSIONS_UNAME, native_text(info.owner));
      root.add_elem(Tag::WQ_PERMISSIONS_GNAME, native_text(info.group));
      // The second argument picks the part of the mode: 0 for UMASK, 2 for OMASK and 1 for GMASK.
      // The elements go out in that order, not in the order of the numbers.
      root.add_elem(Tag::WQ_PERMISSIONS_UMASK, native_text(mode_mask_text(info.mode, 0).c_str()));
      root.add_elem(Tag::WQ_PERMISSIONS_OMASK, native_text(mode_mask_text(info.mode, 2).c_str()));
      root.add_elem(Tag::WQ_PERMISSIONS_GMASK, native_text(mode_mask_text(info.mode, 1).c_str()));
      sink.record_xml(Kesh::XmlDoc(root));
      return;
    }
    case Tag::WQ_VIEW_ACCESS_INFO: sink.record_xml(Kesh::XmlDoc(access_document(info))); return;
    case Tag::CTG_CREATOR_GROUP_NAME: sink.record_native_string(info.creator_group); return;
    case Tag::TEAM_CREATION_DATE:
      // A creation time of 0 is answered as an empty date, not as the date that 0 would stand for.
      if (info.created == 0) {
        sink.record_empty(Tag::MPT_DATE_TIME);
      } else {
        sink.record_time_value(info.created);
      }
      return;
    // Reached by the creator's login name and display name, which fetch_prop sends here and which
    // have no case of their own.
    default: sink.record_native_string(info.creator); return;
  }
}

void ViewProps::fetch_config_spec(FetchPropResponses& sink) {
  WqStatus status("ViewProps::fetch_props");
  bool oxa = false;
  WQRPC_CHECK(status, SUM_View::is_sum_view(view_, oxa));
  SUM_String spec;
  WQRPC_CHECK(status, view_.config_spec(spec));
  SUM_String element_rules, load_rules;
  WQRPC_CHECK(status, SUM_Stream::config_spec_user_text(spec, element_rules, load_rules));
  std::string elements = element_rules.string(), nonmodifiable;
  const std::vector<std::string> lines = lines_of(spec.string());
  // For a view that is not Oxa the element rules are rebuilt from the spec itself, so lines that
  // do not begin with "load " come back as stored. "select * checkedout\nload sample\n" gives the
  // element text "select * checkedout\n". The non-modifiable text stays empty.
  if (!oxa) {
    elements.clear();
    for (const std::string& line : lines) {
      if (line.compare(0, 5, "load ") != 0) elements += line;
    }
  } else {
    bool inside = false;
    for (const std::string& line : lines) {
      // The markers match as whole lines including their line end and are not copied themselves.
      // What lies between them becomes the non-modifiable text; the user's own rules were already
      // separated by config_spec_user_text.
      if (!inside && line == "oxa\n") {
        inside = true;
      } else if (inside && line == "end oxa\n") {
        inside = false;
      } else if (inside) {
        nonmodifiable += line;
      }
    }
  }
  Kesh::XmlDoc::Elem root(Tag::WQ_CONFIG_SPEC);
  root.add_elem(Tag::WQ_CONFIG_SPEC_ELEMENT, native_text(elements.c_str()));
  root.add_elem(Tag::WQ_CONFIG_SPEC_NONMOD_ELEMENT, native_text(nonmodifiable.c_str()));
  root.add_elem(Tag::WQ_CONFIG_SPEC_LOAD, native_text(load_rules.string()));
  sink.record_xml(Kesh::XmlDoc(root));
}

void ViewProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("ViewProps::put_props");
  // Runs before the switch, so an absent value is dealt with before a setter tries to read it.
  refuse_absent_value(value, is_supported(value.prop_id()));
  switch (value.prop_id()) {
    case Tag::WQ_CONFIG_SPEC:
      // An empty config spec is accepted and changes nothing, unlike an empty current activity,
      // which unsets the activity.
      if (value.is_empty_value()) {
        value.mark_used();
        return;
      }
      put_config_spec(value);
      return;
    case Tag::CTG_CURRENT_ACTIVITY: put_current_activity(value); return;
    default: PropsResource::put_prop(value);
  }
}

void ViewProps::put_config_spec(TavRpc::BasePropValue& value) {
  WqStatus status("ViewProps::put_props");
  TavRpc::XmlPropValue& xml = checked_put_value<TavRpc::XmlPropValue>(value, "PropValue<XmlPropValue>");
  // A blank value, a document without a root and an empty root end without a change or an error. A
  // root that has content but yields no rules goes on to the refusal below.
  if (xml.is_blank()) return;
  Kesh::DomParser::Elem root = xml.dom_parser().root();
  if (root.is_nil() || root.is_empty()) return;
  // The last element-rules child holds the rules; the other children are not read.
  Kesh::UString rules_text;
  Kesh::DomParser::Elem children(root);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    // Assigned, not appended: an empty last child therefore wipes the rules of an earlier one and
    // leads to the refusal.
    if (child.tag() == Tag::WQ_CONFIG_SPEC_ELEMENT) rules_text = child.data();
  }
  const NativeString converted(rules_text);
  // The converted text can be null, from which a std::string must not be built.
  std::string rules = converted.get() != nullptr ? converted.get() : "";
  if (rules.empty()) {
    // No library call has failed here, so the status raised is 0; a put without rules is answered
    // with reason 71.
    status.status = 0;
    status.raise(__FILE__, __LINE__);
  }
  bool oxa = false;
  WQRPC_CHECK(status, SUM_View::is_sum_view(view_, oxa));
  if (oxa) {
    // An Oxa view keeps the rules its stream generates; the user's rules follow them.
    SUM_Stream stream;
    WQRPC_CHECK(status, view_.stream(stream));
    SUM_String generated;
    WQRPC_CHECK(status, stream.config_spec(generated));
    SUM_String augmented;
    // The added line end closes the user's last rule, which may arrive without one. For other
    // views the text is set exactly as it came.
    WQRPC_CHECK(status, stream.augment_config_spec(SUM_String((rules + "\n").c_str()), augmented));
    rules = augmented.string();
  }
  // Replaces the whole spec. Since load children were not read, a view that is not Oxa keeps no
  // load rules unless the element text itself contains load lines.
  WQRPC_CHECK(status, view_.set_config_spec(SUM_String(rules.c_str())));
}

void ViewProps::put_current_activity(TavRpc::BasePropValue& value) {
  WqStatus status("ViewProps::put_props");
  // Built before the branch so that a failing unset and a failing set carry the same message.
  const Kesh::UMessage failed(wqrpc_catalogue, kMessageProppatchFailed, Kesh::UMessage::Arg(Kesh::UString()));
  if (value.is_empty_value()) {
    value.mark_used();
    status.status = view_.unset_activity(0, nullptr);
    if (status.status != 0) status.raise(__FILE__, __LINE__, failed);
    return;
  }
  TargetResourceArg& target = checked_put_value<TargetResourceArg>(value, "PropValue<TargetResourceArg>");
  SUM_Activity activity;
  // The target is resolved to an activity before the view is changed.
  target.activity(activity, false);
  status.status = view_.set_activity(activity, nullptr);
  if (status.status != 0) status.raise(__FILE__, __LINE__, failed);
}

const std::set<int32_t>& ViewProps::supported_properties() const {
  // Built at the first call and shared by later providers, so `this` is used during that call
  // alone. The qualified call takes the base class's set; an unqualified one would come back to
  // this override.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = PropsResource::supported_properties();
    // WQ_VIEW_UUID, TEAMPVT_REPOSITORY_ID, CTG_REPOSITORY_NAME and TEAM_DISPLAY_NAME have no case
    // in fetch_prop and are passed to the base class there.
    own.insert({Tag::WQ_ARE_PERMISSIONS_VALID,
                Tag::WQ_CONFIG_SPEC,
                Tag::WQ_IS_EXPRESS,
                Tag::WQ_IS_READ_ONLY,
                Tag::WQ_IS_OXA_VIEW,
                Tag::WQ_WQ_PARENT,
                Tag::WQ_WQ_PERMISSIONS,
                Tag::WQ_TEXT_MODE,
                Tag::WQ_VIEW_ACCESS_INFO,
                Tag::WQ_VIEW_STREAM,
                Tag::WQ_VIEW_TAG,
                Tag::WQ_VIEW_UUID,
                Tag::CTG_CREATOR_GROUP_NAME,
                Tag::CTG_CREATOR_LOGIN_NAME,
                Tag::CTG_CURRENT_ACTIVITY,
                Tag::CTG_PARENT_LIST,
                Tag::TEAMPVT_REPOSITORY_ID,
                Tag::CTG_REPOSITORY_NAME,
                Tag::CTG_WORKSPACE,
                Tag::TEAM_CREATION_DATE,
                Tag::TEAM_CREATOR_DISPLAY_NAME,
                Tag::TEAM_DISPLAY_NAME});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
