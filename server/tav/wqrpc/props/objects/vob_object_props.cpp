/*
 * Implements the object operations of VobBaseProps from the one SUM_VobObject a subclass supplies,
 * and adds the name, id and permissions properties. In fetch_prop a case either answers and
 * returns, or breaks to hand the property to the base; the attribute, hyperlink and mastership
 * cases serve to answer for kinds that have none before the libraries are asked. Permissions
 * travel as one document both ways: mode_mask_text turns mode bits into letters for a read, and
 * mask_bits turns letters into bits for a put. Owner, group and mode are then applied in one
 * library call.
 */
#include "server/tav/wqrpc/props/objects/vob_object_props.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/views/vob_object.h"

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/xmltag.h"

#include <string>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kRepositoryKind = 1;
constexpr int kHyperlinkKind = 10;
constexpr int kPoolKind = 25;
constexpr long kModeMask = 0x3FFFF;
// The low parts, 0x1C0 and 0x38, are the read, write and execute bits that mask_bits sets with
// units 64 and 8.
constexpr long kUserBits = 0x381C0;
constexpr long kGroupBits = 0x7038;

// The mode bits a mask text gives one class: "r", "w", "x" anywhere in it, and "s" for the owner and group.
long mask_bits(const Kesh::UString& text, long unit, long special) {
  // Letters count wherever they stand, and a repeated letter changes nothing. With unit 64, "rwx"
  // gives 256 + 128 + 64 = 448. An "s" adds the special bit alone: "rws" with special 2048 gives
  // 256 + 128 + 2048 = 2432. Dashes and unknown letters add nothing.
  long bits = 0;
  for (unsigned i = 0; i < text.length(); ++i) {
    switch (text[i]) {
      case 'r': bits |= unit * 4; break;
      case 'w': bits |= unit * 2; break;
      case 'x': bits |= unit; break;
      case 's': bits |= special; break;
      default: break;
    }
  }
  return bits;
}

}  // namespace

std::string mode_mask_text(unsigned long mode, int which) {
  // The shift moves to the three bits of the class asked for. Octal 755 gives "rwx" for 0 and
  // "r-x" for 1 and 2; a value other than 0 or 1 is read as others.
  const int shift = which == 0 ? 6 : which == 1 ? 3 : 0;
  std::string text = "---";
  if (mode & (4ul << shift)) text[0] = 'r';
  if (mode & (2ul << shift)) text[1] = 'w';
  if (mode & (1ul << shift)) text[2] = 'x';
  // Comes after the execute test because both write the third letter and "s" has to win: octal
  // 4755 gives "rws" for the owner.
  if ((which == 0 && (mode & 0x800)) || (which == 1 && (mode & 0x400))) text[2] = 's';
  return text;
}

VobObjectProps::VobObjectProps() = default;

VobObjectProps::~VobObjectProps() = default;

// Built anew from the object's handle at each call, so it follows whatever object the subclass
// returns at that moment.
SUM_Vob VobObjectProps::get_sum_vob() {
  SUM_Vob vob;
  SUM_Vob::construct_from_handle(get_sum_vob_object().vob(), vob);
  return vob;
}

uint32_t VobObjectProps::get_dbid() { return static_cast<uint32_t>(get_sum_vob_object().dbid()); }

void VobObjectProps::get_creation_event(stg_area_t area, vob_event_info_t& event) {
  VobObject(get_sum_vob_object()).get_creation_event_info(area, event);
}

// Asks the libraries each time and raises if the kind cannot be read. The callers here that test
// the kind twice keep it in a local.
int VobObjectProps::get_mtype() {
  WqStatus status("VobObjectProps::get_mtype");
  int mtype = 0;
  WQRPC_CHECK(status, VobObject(get_sum_vob_object()).get_mtype(mtype));
  return mtype;
}

void VobObjectProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VobObjectProps::fetch_props");
  switch (prop_id) {
    case Tag::WQ_ATTRIBUTE_LIST: {
      const int mtype = get_mtype();
      // The pool kind belongs to the attribute kinds, yet its list is answered empty, so it needs
      // a test of its own.
      if (!is_attribute_kind(mtype) || mtype == kPoolKind) {
        sink.record_empty(Tag::MPT_XML);
        return;
      }
      break;
    }
    case Tag::WQ_HYPERLINK_LIST: {
      const int mtype = get_mtype();
      // The same set decides for hyperlinks, except that a hyperlink object itself is answered
      // with an empty list.
      if (!is_attribute_kind(mtype) || mtype == kHyperlinkKind) {
        sink.record_empty(Tag::MPT_RESOURCE_LIST);
        return;
      }
      break;
    }
    case Tag::WQ_WQ_MASTER_REPLICA:
      // Kinds without mastership are answered here, empty for the replica and false for the local
      // test below, so that the base does not ask the libraries about them.
      if (!is_mastership_kind(get_mtype())) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      break;
    case Tag::WQ_HAS_LOCAL_MASTERSHIP:
      if (!is_mastership_kind(get_mtype())) {
        sink.record_bool(false);
        return;
      }
      break;
    case Tag::WQ_WQ_PERMISSIONS: fetch_permissions(sink); return;
    // The cast makes ids above 2147483647 negative: 4294967295 is recorded as -1, while the object
    // id below gives it as "4294967295".
    case Tag::TEAMPVT_DBID: sink.record_int(static_cast<int32_t>(get_dbid())); return;
    case Tag::CTG_NAME:
    case Tag::CTG_OBJECT_NAME:
    case Tag::TEAM_DISPLAY_NAME: {
      char name[1024];
      WQRPC_CHECK(status, vob_obj_get_name(vob_handle(), get_dbid(), sizeof name, name));
      sink.record_native_string(name);
      return;
    }
    case Tag::TEAMPVT_OBJECT_ID:
      sink.record_ustring(Kesh::UString(Kesh::Utf8String(std::to_string(get_dbid()))));
      return;
    case Tag::TEAMPVT_OID: {
      tbs_oid_t oid;
      WQRPC_CHECK(status, vob_obj_get_oid(vob_handle(), get_dbid(), &oid));
      sink.record_tbs_oid(oid);
      return;
    }
    // Both ids give the same answer, the oid of the repository's replica, whichever object is
    // asked.
    case Tag::TEAMPVT_REPLICA_OID:
    case Tag::TEAMPVT_REPOSITORY_ID: {
      tbs_oid_t oid;
      WQRPC_CHECK(status, vob_ob_get_replica_oid(vob_handle(), &oid));
      char text[TBS_UUID_STR_SIZE];
      sink.record_ustring(native_text(tbs_oid_to_dstr(&oid, text)));
      return;
    }
    case Tag::CTG_REPOSITORY_NAME: {
      char tag[1024];
      WQRPC_CHECK(status, vob_ob_get_tag(vob_handle(), 0, sizeof tag, tag));
      sink.record_pathname(native_text(tag));
      return;
    }
    // The repository itself is meant, not an object in it, so the id passed is 0.
    case Tag::CTG_VOB: sink.record_resource(PVT_VOB, vob_handle(), 0); return;
    default: break;
  }
  // Reached by ids without a case here and by the kind tests above that ended in break.
  VobBaseProps::fetch_prop(sink, prop_id);
}

// Collects owner, group and three masks from one of two sources, then writes one document. The
// repository object takes its owner and group from the repository's own SIDs; other objects take
// them, and the mode, from their file status.
void VobObjectProps::fetch_permissions(FetchPropResponses& sink) {
  WqStatus status("VobObjectProps::fetch_props");
  const vob_vob_h_t vob = vob_handle();
  std::string owner, group, masks[3];
  if (get_mtype() == kRepositoryKind) {
    credutl_sid_t owner_sid{}, group_sid{};
    WQRPC_CHECK(status, vob_ob_get_vob_owner_sids(vob, &owner_sid, &group_sid));
    char user_name[256], group_name[256];
    // If the pair cannot be turned into names, the SIDs are written out as text, so the document
    // still identifies owner and group.
    if (credutl_sid_credentials_to_string_credentials(&owner_sid, &group_sid, user_name, sizeof user_name,
                                                      group_name, sizeof group_name) != 0) {
      WQRPC_CHECK(status, credutl_sid_to_str(&owner_sid, user_name, sizeof user_name));
      WQRPC_CHECK(status, credutl_sid_to_str(&group_sid, group_name, sizeof group_name));
    }
    owner = user_name;
    group = group_name;
    masks[0] = masks[1] = masks[2] = "---";
  } else {
    vob_fstat_t fstat{};
    WQRPC_CHECK(status, vob_obj_get_fstat_db(vob, get_dbid(), 0, &fstat));
    char user_name[256], group_name[256], mode[64], bytes[64], time[64];
    // The call fills five texts at once, of which the two names are used; the masks come from the
    // numeric mode instead.
    WQRPC_CHECK(status,
                cmd_utl_format_fstat(&fstat, sizeof user_name, user_name, group_name, mode, bytes, time));
    owner = user_name;
    group = group_name;
    for (int which = 0; which < 3; ++which) masks[which] = mode_mask_text(fstat.mode, which);
  }
  Kesh::XmlDoc::Elem root(Tag::WQ_WQ_PERMISSIONS);
  root.add_elem(Tag::WQ_PERMISSIONS_UNAME, native_text(owner.c_str()));
  root.add_elem(Tag::WQ_PERMISSIONS_GNAME, native_text(group.c_str()));
  root.add_elem(Tag::WQ_PERMISSIONS_UMASK, native_text(masks[0].c_str()));
  // The document's order is owner, others, group, hence the indexes 0, 2, 1.
  root.add_elem(Tag::WQ_PERMISSIONS_OMASK, native_text(masks[2].c_str()));
  root.add_elem(Tag::WQ_PERMISSIONS_GMASK, native_text(masks[1].c_str()));
  sink.record_xml(Kesh::XmlDoc(root));
}

void VobObjectProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("VobObjectProps::put_prop");
  refuse_absent_value(value, is_supported(value.prop_id()));
  switch (value.prop_id()) {
    case Tag::WQ_WQ_PERMISSIONS: put_permissions(value); return;
    case Tag::CTG_NAME:
    case Tag::CTG_OBJECT_NAME:
    case Tag::TEAM_DISPLAY_NAME: {
      const SUM_VobObject object = get_sum_vob_object();
      int mtype = 0;
      WQRPC_CHECK(status, object.mtype(&mtype));
      // Elements, versions and the other objects without a name of their own keep it.
      if (!is_renamable_kind(mtype)) return;
      Kesh::UString name;
      // An empty value leaves the name empty, and the rename below is still attempted with it.
      if (value.is_empty_value()) {
        value.mark_used();
      } else {
        name = checked_put_value<Kesh::UString>(value, "PropValue<UString>");
      }
      const NativeString text(name);
      const SUM_NamedObject named(object.vob(), object.dbid());
      WQRPC_CHECK(status, named.set_name(SUM_String(text.get()), nullptr));
      return;
    }
    default: VobBaseProps::put_prop(value);
  }
}

// Gathers owner, group and mode bits from the document and applies them in a single call at the
// end. An empty value, a blank text or a document without root changes nothing and succeeds,
// unlike put_lock_info, where the same input unlocks.
void VobObjectProps::put_permissions(TavRpc::BasePropValue& value) {
  WqStatus status("VobObjectProps::put_prop");
  if (value.is_empty_value()) {
    value.mark_used();
    return;
  }
  TavRpc::XmlPropValue& xml = checked_put_value<TavRpc::XmlPropValue>(value, "PropValue<XmlPropValue>");
  if (xml.is_blank()) return;
  Kesh::DomParser::Elem root = xml.dom_parser().root();
  if (root.is_nil()) return;
  // These stay in place when the document names no owner or no group, and are then what the
  // protect call receives.
  credutl_sid_t owner_sid = CREDUTL_SID_DONTCARE, group_sid = CREDUTL_SID_DONTCARE;
  // Starts from 0 and not from the object's present mode, so a class whose mask is missing from
  // the document has no bits here.
  long bits = 0;
  Kesh::DomParser::Elem children(root);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    const Kesh::UString text = child.data();
    switch (child.tag()) {
      case Tag::WQ_PERMISSIONS_UNAME: {
        const NativeString name(text);
        // An owner the site does not know stops the put before anything has changed.
        if (name.get() != nullptr) WQRPC_CHECK(status, sysutl_user_to_usid(name.get(), 0, &owner_sid));
        break;
      }
      case Tag::WQ_PERMISSIONS_GNAME: {
        const NativeString name(text);
        if (name.get() != nullptr) WQRPC_CHECK(status, sysutl_group_to_gsid(name.get(), 0, &group_sid));
        break;
      }
      case Tag::WQ_PERMISSIONS_UMASK:
      case Tag::WQ_PERMISSIONS_GMASK:
      case Tag::WQ_PERMISSIONS_OMASK: {
        // The masks are read in the server code page, as the libraries take them.
        const NativeString mask(text);
        if (child.tag() == Tag::WQ_PERMISSIONS_UMASK) {
          // The class's bits are cleared before the new ones go in, so a second owner mask
          // replaces the first one's letters: "rwx" and then "r--" leaves 256.
          bits = (bits & ~kUserBits) | mask_bits(text, 64, 2048);
        } else if (child.tag() == Tag::WQ_PERMISSIONS_GMASK) {
          bits = (bits & ~kGroupBits) | mask_bits(text, 8, 1024);
        } else {
          bits |= mask_bits(text, 1, 0);
        }
        break;
      }
      default: break;
    }
  }
  const vob_vob_h_t vob = vob_handle();
  const uint32_t dbid = get_dbid();
  int mtype = 0;
  WQRPC_CHECK(status, vob_obj_get_mtype(vob, dbid, &mtype));
  // Kinds without a mode get -1 for both mask and bits, so masks sent for them are not used, while
  // owner and group are still passed on.
  const bool mode_kind = is_mode_kind(mtype);
  PropertyArea area;
  vob_event_info_t event{};
  WQRPC_CHECK(status, vob_event_info_get_curr(0, area, &event));
  WQRPC_CHECK(status, vob_obj_protect_sid(vob, dbid, 0, 0, 0, &owner_sid, &group_sid,
                                          mode_kind ? kModeMask : -1, mode_kind ? bits : -1, "", &event));
}

const std::set<int32_t>& VobObjectProps::supported_properties() const {
  // Adds to the set of VobBaseProps, once for the whole class. The four properties that fetch_prop
  // filters by kind are already in that set.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobBaseProps::supported_properties();
    own.insert({Tag::WQ_WQ_PERMISSIONS, Tag::TEAMPVT_DBID, Tag::CTG_NAME, Tag::TEAMPVT_OBJECT_ID,
                Tag::CTG_OBJECT_NAME, Tag::TEAMPVT_OID, Tag::TEAMPVT_REPLICA_OID, Tag::TEAMPVT_REPOSITORY_ID,
                Tag::CTG_REPOSITORY_NAME, Tag::CTG_VOB, Tag::TEAM_DISPLAY_NAME});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
