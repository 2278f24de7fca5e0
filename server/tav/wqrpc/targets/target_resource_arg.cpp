/*
 * Reads and writes the address of a request's target as a marshal kind followed by the record of
 * that kind, and renders the address as a selector or a URI. xdr() handles the kind and hands over
 * to xdr_record(), which picks the matching variant alternative; selector() and uri() then choose
 * a form from the type and the record present. A target owns a repository handle and a context.
 * release() gives both up, and copy_from() overwrites the handle without freeing it, so a target
 * in use must be released before it is filled.
 */
#include "server/tav/wqrpc/targets/target_resource_arg.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

#include <string>
#include <type_traits>

namespace WqRpc {

// marshal_kind_ is taken from the variant's index and compared with it in xdr_record(), so the
// alternatives must stand in the order of the marshal kinds. Two positions are pinned here; a new
// kind needs its record at the same place in the variant.
static_assert(
    std::is_same_v<
        std::variant_alternative_t<MARSHAL_FSO_HANDLE, decltype(TargetResourceArg::marshal_t::record)>,
        FsoHandle> &&
        std::is_same_v<
            std::variant_alternative_t<MARSHAL_TAG_PAIR, decltype(TargetResourceArg::marshal_t::record)>,
            TargetResourceArg::TagPairRecord>,
    "a record's alternative is its marshal kind");

namespace {

using TavCommon::xdr_ustring;

// A tag: written in the canonical form, kept in the native form.
bool_t xdr_tag(XDR* xdrs, Kesh::UString* tag) {
  if (xdrs->x_op == XDR_ENCODE) {
    Kesh::UString canonical = canonical_path(*tag);
    return xdr_ustring(xdrs, &canonical);
  }
  if (!xdr_ustring(xdrs, tag)) return 0;
  if (xdrs->x_op == XDR_DECODE) *tag = native_path(*tag);
  return 1;
}

// A region of a tag pair: an empty one read is the registry's default region.
bool_t xdr_pair_region(XDR* xdrs, Kesh::UString* region) {
  if (!xdr_ustring(xdrs, region)) return 0;
  // Only reading fills in the default; an empty region is written as it is. When the registry
  // gives no default, the region stays empty.
  if (xdrs->x_op == XDR_DECODE && region->empty()) {
    const char* name = nullptr;
    if (rgy_get_default_region(&name) == 0) *region = ustring_from_native(name);
  }
  return 1;
}

Kesh::UString ascii(const char* text) { return Kesh::UString(Kesh::Utf8String(std::string(text))); }

Kesh::UString decimal(uint32_t value) { return ascii(std::to_string(value).c_str()); }

// Raises the internal error that the tests see as reason 40. It does not return, so the code after
// a call may rely on the condition having held.
[[noreturn]] void refuse(const char* text) { TavRpc::InternalErrorException::raise(ascii(text)); }

}  // namespace

TargetResourceArg::TargetResourceArg() = default;

// The kind follows from the record, so the two cannot disagree at construction. The dbid is passed
// separately because it is kept in dbid_ and not in the record.
TargetResourceArg::TargetResourceArg(int type, const marshal_t& record, uint32_t dbid)
    : type_(type), marshal_kind_(static_cast<int>(record.record.index())), dbid_(dbid) {
  marshal_.assign(record);
}

TargetResourceArg::TargetResourceArg(const TargetResourceArg& other)
    : TavRpc::XdrObject(), WqRpcResource(other) {
  copy_from(other);
}

TargetResourceArg& TargetResourceArg::operator=(const TargetResourceArg& other) {
  // Without this test release() would empty the very record that copy_from() is about to read.
  if (this != &other) {
    release();
    copy_from(other);
  }
  return *this;
}

TargetResourceArg::~TargetResourceArg() { release(); }

void TargetResourceArg::release() {
  marshal_.record = std::monostate();
  // A target that opened no handle has nothing to free. The pointer is nulled so that a later
  // release() does not free it again.
  if (vob_handle_ != nullptr) {
    vob_ob_vobsvr_free_handle(vob_handle_);
    vob_handle_ = nullptr;
  }
  context_.reset();
}

void TargetResourceArg::copy_from(const TargetResourceArg& other) {
  type_ = other.type_;
  marshal_kind_ = other.marshal_kind_;
  marshal_.assign(other.marshal_);
  // A handle belongs to the target that opened it. Sharing the pointer would free it twice, so the
  // copy starts with none.
  vob_handle_ = nullptr;
  mtype_ = other.mtype_;
  dbid_ = other.dbid_;
  view_ = other.view_;
  context_type_ = other.context_type_;
  // The context is copied in depth, a context's own context included, because each target deletes
  // the one it holds.
  context_.reset(other.context_ ? new TargetResourceArg(*other.context_) : nullptr);
}

Kesh::Resource* TargetResourceArg::clone_impl() const { return new TargetResourceArg(*this); }

void TargetResourceArg::set_context(int context_type, std::unique_ptr<TargetResourceArg> context) {
  context_type_ = context_type;
  context_ = std::move(context);
}

bool_t TargetResourceArg::xdr(XDR* xdrs) {
  enum_t kind = marshal_kind_;
  if (!xdr_enum(xdrs, &kind)) return 0;
  // Nothing is freed through XDR: the record is a member and goes in release() or with the target.
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op == XDR_DECODE) {
    marshal_kind_ = kind;
    marshal_.record = std::monostate();
  }
  // An unknown kind is not a failure: the record is left empty, no more bytes are taken, and the
  // call still succeeds.
  if (marshal_kind_ < MARSHAL_VOB_TAG || marshal_kind_ > MARSHAL_LAST) return 1;
  return xdr_record(xdrs);
}

bool_t TargetResourceArg::xdr_record(XDR* xdrs) {
  auto& record = marshal_.record;
  if (xdrs->x_op == XDR_DECODE) {
    // Creates the alternative the kind calls for, so that the chain below can read into it.
    // Without this the record would still be the monostate set by xdr() and the index test would
    // fail.
    switch (marshal_kind_) {
      case MARSHAL_VOB_TAG: record.emplace<VobTagRecord>(); break;
      case MARSHAL_VIEW_TAG: record.emplace<ViewTagRecord>(); break;
      case MARSHAL_REPLICA_OID: record.emplace<ReplicaOidRecord>(); break;
      case MARSHAL_VIEW_UUID: record.emplace<ViewUuidRecord>(); break;
      case MARSHAL_FAMILY_OID: record.emplace<FamilyOidRecord>(); break;
      case MARSHAL_NAME: record.emplace<NameRecord>(); break;
      case MARSHAL_DBID: record.emplace<DbidRecord>(); break;
      case MARSHAL_OIDS: record.emplace<OidsRecord>(); break;
      case MARSHAL_FSO_HANDLE: record.emplace<FsoHandle>(); break;
      case MARSHAL_VIEW_PATH: record.emplace<ViewPathRecord>(); break;
      case MARSHAL_VOB_TAG_ENTRY: record.emplace<VobTagEntryRecord>(); break;
      case MARSHAL_VIEW_TAG_ENTRY: record.emplace<ViewTagEntryRecord>(); break;
      case MARSHAL_REGION: record.emplace<RegionRecord>(); break;
      case MARSHAL_TAG_PAIR: record.emplace<TagPairRecord>(); break;
    }
  }
  // A target the program made inconsistently (a record of another kind) is never written as this kind.
  if (static_cast<int>(record.index()) != marshal_kind_) return 0;
  if (auto* r = std::get_if<VobTagRecord>(&record)) return xdr_tag(xdrs, &r->tag);
  if (auto* r = std::get_if<ViewTagRecord>(&record)) return xdr_tag(xdrs, &r->tag);
  if (auto* r = std::get_if<ReplicaOidRecord>(&record)) return TavRpc::xdr_oid(xdrs, &r->oid);
  if (auto* r = std::get_if<ViewUuidRecord>(&record)) return TavRpc::xdr_oid(xdrs, &r->oid);
  if (auto* r = std::get_if<FamilyOidRecord>(&record)) return TavRpc::xdr_oid(xdrs, &r->oid);
  if (auto* r = std::get_if<NameRecord>(&record))
    return xdr_tag(xdrs, &r->tag) && xdr_ustring(xdrs, &r->name);
  // The dbid goes to and from the target's dbid_; the record supplies only the repository's id.
  if (auto* r = std::get_if<DbidRecord>(&record))
    return TavRpc::xdr_oid(xdrs, &r->oid) && xdr_dbid(xdrs, &dbid_);
  if (auto* r = std::get_if<OidsRecord>(&record)) {
    return TavRpc::xdr_oid(xdrs, &r->oid) && TavRpc::xdr_oid(xdrs, &r->object_oid);
  }
  // A file-system handle and a view name are decoded only: their xdr refuses any other direction.
  if (auto* r = std::get_if<FsoHandle>(&record)) return r->xdr_decode(xdrs);
  if (auto* r = std::get_if<ViewPathRecord>(&record)) return r->view.xdr(xdrs) && xdr_ustring(xdrs, &r->path);
  if (auto* r = std::get_if<VobTagEntryRecord>(&record)) {
    return xdr_tag(xdrs, &r->vob_tag) && xdr_ustring(xdrs, &r->vob_tag_region);
  }
  if (auto* r = std::get_if<ViewTagEntryRecord>(&record)) {
    return xdr_tag(xdrs, &r->view_tag) && xdr_ustring(xdrs, &r->view_tag_region);
  }
  if (auto* r = std::get_if<RegionRecord>(&record)) return xdr_ustring(xdrs, &r->region);
  // Wire order is VOB tag, its region, view tag, its region, and && stops at the first failure. An
  // empty region becomes the default here alone; the single tag entries keep theirs empty.
  if (auto* r = std::get_if<TagPairRecord>(&record)) {
    return xdr_tag(xdrs, &r->vob_tag) && xdr_pair_region(xdrs, &r->vob_tag_region) &&
           xdr_tag(xdrs, &r->view_tag) && xdr_pair_region(xdrs, &r->view_tag_region);
  }
  return 0;
}

Kesh::Selector TargetResourceArg::kesh_selector() const {
  const Kesh::Selector::namespace_t ns = target_namespace(type_, marshal_kind_);
  if (ns == Kesh::Selector::NS_NONE) refuse("type a VOB object");
  const Kesh::Selector::provider_domain_t wq = Kesh::Selector::DOMAIN_WQ;
  const Kesh::Selector none;
  // The types listed have addresses of their own and return from their case; a record of a kind
  // they do not use gives the nil selector. Other types go on to the name, dbid and oids forms
  // after the switch.
  switch (type_) {
    case ARG_REGISTRY_REGION:
      if (auto* r = record<RegionRecord>()) return Kesh::Selector(ns, r->region, wq, Kesh::UString());
      return none;
    case ARG_VOB:
      if (auto* r = record<VobTagRecord>())
        return Kesh::Selector(ns, Kesh::UString(), wq, canonical_path(r->tag));
      if (auto* r = record<ReplicaOidRecord>())
        return Kesh::Selector(ns, Kesh::UString(), wq, r->oid.dense_str());
      if (auto* r = record<FamilyOidRecord>())
        return Kesh::Selector(ns, Kesh::UString(), wq, r->oid.dense_str());
      return none;
    case ARG_VIEW:
      if (auto* r = record<ViewTagRecord>())
        return Kesh::Selector(ns, canonical_path(r->tag), wq, Kesh::UString());
      if (auto* r = record<ViewUuidRecord>())
        return Kesh::Selector(ns, r->oid.dense_str(), wq, Kesh::UString());
      return none;
    case ARG_VOBTAG:
      if (auto* r = record<VobTagEntryRecord>()) {
        return Kesh::Selector(ns, canonical_path(r->vob_tag), wq, r->vob_tag_region);
      }
      return none;
    case ARG_VIEWTAG:
      if (auto* r = record<ViewTagEntryRecord>()) {
        return Kesh::Selector(ns, canonical_path(r->view_tag), wq, r->view_tag_region);
      }
      return none;
    default: break;
  }
  if (auto* r = record<NameRecord>()) return Kesh::Selector(ns, r->name, wq, canonical_path(r->tag));
  // This form uses NS_DBID in place of the type's own namespace, since it gives a number and not a
  // name: dbid 1234 becomes the text 1234, with the repository's id last.
  if (auto* r = record<DbidRecord>()) {
    return Kesh::Selector(Kesh::Selector::NS_DBID, decimal(dbid_), wq, r->oid.dense_str());
  }
  if (auto* r = record<OidsRecord>())
    return Kesh::Selector(ns, r->object_oid.dense_str(), wq, r->oid.dense_str());
  return none;
}

Kesh::UString TargetResourceArg::selector() const {
  const Kesh::Selector selector = kesh_selector();
  return selector.is_nil() ? Kesh::UString() : selector.selector();
}

Kesh::UString TargetResourceArg::uri() const {
  const char* word = target_uri_word(type_);
  if (word == nullptr) refuse("type a VOB object");
  Kesh::UString text = ascii(word);
  const Kesh::UString colon(u":");
  const Kesh::UString slash(u"/");
  switch (type_) {
    case ARG_REGISTRY_REGION:
      if (auto* r = record<RegionRecord>()) return text + r->region;
      return Kesh::UString();
    case ARG_VOB:
      if (auto* r = record<VobTagRecord>()) return text + colon + canonical_path(r->tag);
      if (auto* r = record<ReplicaOidRecord>()) return text + colon + r->oid.dense_str();
      if (auto* r = record<FamilyOidRecord>()) return text + colon + r->oid.dense_str();
      return Kesh::UString();
    case ARG_VIEW:
      if (auto* r = record<ViewTagRecord>()) return text + colon + canonical_path(r->tag);
      if (auto* r = record<ViewUuidRecord>()) return text + colon + r->oid.dense_str();
      return Kesh::UString();
    case ARG_VOBTAG:
      // The order is the reverse of the selector's: region first, then tag. Region sample and tag
      // /sample give the word followed by :sample//sample, the second slash being the tag's own.
      if (auto* r = record<VobTagEntryRecord>()) {
        return text + colon + r->vob_tag_region + slash + canonical_path(r->vob_tag);
      }
      return Kesh::UString();
    case ARG_VIEWTAG:
      if (auto* r = record<ViewTagEntryRecord>()) {
        return text + colon + r->view_tag_region + slash + canonical_path(r->view_tag);
      }
      return Kesh::UString();
    default: break;
  }
  // A type that has a URI word but is no VOB object, and was not dealt with in the switch, gets an
  // empty URI rather than one of the forms below.
  if (!is_vob_object_type(type_)) return Kesh::UString();
  if (auto* r = record<NameRecord>()) {
    // The element kinds and the directory version name their repository alone.
    if (type_ == ARG_DIRECTORY_ELEMENT || type_ == ARG_DIRECTORY_VERSION || type_ == ARG_FILE_ELEMENT) {
      return text + colon + canonical_path(r->tag);
    }
    // For the version src/hello.c^^/trunk/2 in /sample this gives the word followed by
    // :/sample/src/hello.c^^/trunk/2.
    return text + colon + canonical_path(r->tag) + slash + r->name;
  }
  if (auto* r = record<DbidRecord>()) return text + colon + r->oid.dense_str() + slash + decimal(dbid_);
  if (auto* r = record<OidsRecord>())
    return text + colon + r->oid.dense_str() + slash + r->object_oid.dense_str();
  return Kesh::UString();
}

}  // namespace WqRpc
