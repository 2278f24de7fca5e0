// A client's reference to the object a request acts on: a target type (what kind of object, target_types.h),
// a marshal kind (how the object is addressed) and the marshal kind's record. Handlers resolve it lazily
// into the libraries' objects, keeping what they opened (the repository handle, the view); an exception
// about the object names it, and the program's resource encoder writes it back to the client.
//
// Wire form (the enclosing message writes the type first): the marshal kind as an enum, then its record's
// fields in order. Kinds outside 1 to 14 carry nothing more. Tags travel in the canonical form ("/" between
// names) and are kept in the native form; regions, object names and paths travel unchanged.
//
//    1 VOB_TAG         tag                          8 OIDS            oid (replica), object_oid
//    2 VIEW_TAG        tag                          9 FSO_HANDLE      file-system handle (decoding only)
//    3 REPLICA_OID     oid                         10 VIEW_PATH       view name (decoding only), path
//    4 VIEW_UUID       oid                         11 VOB_TAG_ENTRY   vob_tag, vob_tag_region
//    5 FAMILY_OID      oid                         12 VIEW_TAG_ENTRY  view_tag, view_tag_region
//    6 NAME            tag, name                   13 REGION          region
//    7 DBID            oid (replica), dbid         14 TAG_PAIR        vob_tag, vob_tag_region, view_tag,
//                                                                     view_tag_region
//
// An oid is an identifier (four XDR ints), a dbid the database-id form (two unsigned ints). Decoding a tag
// pair replaces an empty region by the registry's default region. Encoding a file-system handle or a view
// path raises the internal-error exception.
//
// A copy takes the type, the record (with its registry flags), the kind, object kind, dbid, context type and
// the resolved view, and a copy of its own of the context; it does not share the repository handle: it opens
// its own on first use, so that each target releases only what it opened. Destruction releases the record,
// then the repository handle, then the context.
//
// Resolution (target_resolution.cpp, target_registry.cpp): each operation runs inside a status record named
// after it; wrong target types, unsupported marshal kinds and inconsistent records raise the internal-error
// exception with fixed texts before any library call; library failures go through the status record. Nothing
// is refreshed: a target answers from what it resolved for the rest of the call. Not locked: one call at a
// time.
#ifndef WQRPC_TARGETS_TARGET_RESOURCE_ARG_H
#define WQRPC_TARGETS_TARGET_RESOURCE_ARG_H

#include "lib/pellutil/oid.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/ustring.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/targets/target_types.h"
#include "server/tav/wqrpc/targets/wqrpc_resource.h"
#include "server/tav/wqrpc/views/fso_handle.h"
#include "server/tav/wqrpc/views/view_name.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace WqRpc {

class TargetResourceArg : public TavRpc::XdrObject, public WqRpcResource {
 public:
  // Whether the registry was asked about a tag or region of a record, and whether it was found. Never sent.
  struct Lookup {
    bool checked = false;
    bool exists = false;
  };
  // The records, one type per marshal kind (the kind is the template argument where two kinds share a
  // shape).
  template <int Kind>
  struct TagRecord {
    Kesh::UString tag;
  };
  template <int Kind>
  struct OidRecord {
    Kesh::Oid oid;
  };
  struct NameRecord {
    Kesh::UString tag;
    Kesh::UString name;
  };
  struct OidsRecord {
    Kesh::Oid oid;
    Kesh::Oid object_oid;
  };
  struct ViewPathRecord {
    ViewName view;
    Kesh::UString path;
  };
  struct VobTagEntryRecord {
    Kesh::UString vob_tag;
    Kesh::UString vob_tag_region;
    Lookup vob;
  };
  struct ViewTagEntryRecord {
    Kesh::UString view_tag;
    Kesh::UString view_tag_region;
    Lookup view;
  };
  struct RegionRecord {
    Kesh::UString region;
    Lookup lookup;
  };
  struct TagPairRecord {
    Kesh::UString vob_tag;
    Kesh::UString vob_tag_region;
    Kesh::UString view_tag;
    Kesh::UString view_tag_region;
    Lookup vob;
    Lookup view;
  };
  using VobTagRecord = TagRecord<MARSHAL_VOB_TAG>;
  using ViewTagRecord = TagRecord<MARSHAL_VIEW_TAG>;
  using ReplicaOidRecord = OidRecord<MARSHAL_REPLICA_OID>;
  using ViewUuidRecord = OidRecord<MARSHAL_VIEW_UUID>;
  using FamilyOidRecord = OidRecord<MARSHAL_FAMILY_OID>;
  using DbidRecord = OidRecord<MARSHAL_DBID>;

  // The record of the marshal kind: the alternative's index is the kind, so a record is only ever read as
  // its own kind's record (none for kind 0 and kinds past 14).
  struct marshal_t {
    std::variant<std::monostate, VobTagRecord, ViewTagRecord, ReplicaOidRecord, ViewUuidRecord,
                 FamilyOidRecord, NameRecord, DbidRecord, OidsRecord, FsoHandle, ViewPathRecord,
                 VobTagEntryRecord, ViewTagEntryRecord, RegionRecord, TagPairRecord>
        record;
    void assign(const marshal_t& other) { record = other.record; }
  };

  // An empty target: type 0, marshal kind 0, no record, nothing resolved, no context.
  TargetResourceArg();
  // A target the program makes: the record decides the marshal kind; `dbid` is the object of a DBID record.
  TargetResourceArg(int type, const marshal_t& record, uint32_t dbid = 0);
  TargetResourceArg(const TargetResourceArg& other);
  TargetResourceArg& operator=(const TargetResourceArg& other);
  ~TargetResourceArg() override;

  // Both directions: the marshal kind, then its record (see above). False at the first XDR failure.
  bool_t xdr(XDR* xdrs) override;
  // The selector text of the object (its Kesh::Selector rendered); the empty text for combinations of type
  // and marshal kind without one; the internal-error exception "type a VOB object" for a type without a
  // selector namespace.
  Kesh::UString selector() const override;
  Kesh::Selector kesh_selector() const;
  // The URI: the type's word, ":" and a body by marshal kind; the empty text for combinations without one;
  // "type a VOB object" for types without a word.
  Kesh::UString uri() const;

  int type() const { return type_; }
  void set_type(int type) { type_ = type; }
  int marshal_kind() const { return marshal_kind_; }
  int mtype() const { return mtype_; }
  uint32_t dbid() const { return dbid_; }
  int context_type() const { return context_type_; }
  // The context target, or null.
  TargetResourceArg* context() const { return context_.get(); }
  // Sets the context (owned by this target); decoding only reads one in GenericOpArgs::xdr_wq_context.
  void set_context(int context_type, std::unique_ptr<TargetResourceArg> context);
  // The record as `R`, or null when the target holds another kind's record.
  template <class R>
  const R* record() const {
    return std::get_if<R>(&marshal_.record);
  }

  // -- Resolution --

  // The repository handle; opened once and kept. ARG_VIEW targets and marshal kinds that name no repository
  // are refused; a repository not found raises program message 1 (reason 53).
  vob_vob_h_t vob();
  // A copy of the view of an ARG_VIEW target (by tag or uuid); resolved once and kept.
  void view(SUM_View& out);
  // The repository object of a repository-object target; not found: null when quiet, else program message 2
  // (reason 53).
  void vob_object(SUM_VobObject& out, bool quiet);
  void project(SUM_Project& out, bool quiet);
  void stream(SUM_Stream& out, bool quiet);
  void activity(SUM_Activity& out, bool quiet);
  void folder(SUM_Folder& out, bool quiet);
  void baseline(SUM_Baseline& out, bool quiet);
  void component(SUM_Component& out, bool quiet);
  void branch_type(SUM_BranchType& out, bool quiet);
  void hyperlink_type(SUM_NamedObject& out, bool quiet);
  void label_type(SUM_LabelType& out, bool quiet);
  void version(SUM_Version& out, bool quiet);
  void element(SUM_Element& out, bool quiet);
  // The component or view given as the target's context; without one: null when quiet, else refused.
  void component_context(SUM_Component& out, bool quiet);
  void view_context(SUM_View& out, bool quiet);
  // The file-system handle of a view-resident target addressed by handle, and that handle's path. A target
  // addressed by view and path has no handle; its path is that of the object the path names in the view,
  // which must be of the target's kind (program messages 26 to 28 otherwise) and is never found through a
  // symbolic link or outside the view (program message 23).
  void fso_handle(FsoHandle& out);
  void view_resident_object(Kesh::UString& out);

  // -- Registry entries (target_registry.cpp) --

  // The region of an ARG_REGISTRY_REGION target when the registry has it (compared byte for byte), else
  // empty; and whether it has it.
  void registry_region_name(Kesh::UString& out);
  void registry_region_exists(bool& out);
  // The VOB side (ARG_VOBTAG, ARG_VOB_TAG_AS_DIRECTORY) and the view side (ARG_VIEWTAG,
  // ARG_VOB_TAG_AS_DIRECTORY): the registry entry of the tag, owned by the caller, on the first ask only
  // (null after); the tag and its region when the registry has the tag, else empty.
  void vob_tag_entry(rgy_entry_t& out);
  void vob_tag(Kesh::UString& out);
  void vob_tag_region(Kesh::UString& out);
  void view_tag_entry(rgy_entry_t& out);
  void view_tag(Kesh::UString& out);
  void view_tag_region(Kesh::UString& out);
  void check_xdr_region_consistency();
  bool check_if_region_exists();
  void check_xdr_tag_consistency();
  rgy_entry_t check_if_vob_tag_exists();
  rgy_entry_t check_if_view_tag_exists();

 protected:
  Resource* clone_impl() const override;

 private:
  void copy_from(const TargetResourceArg& other);
  void release();
  bool_t xdr_record(XDR* xdrs);
  // The replica oid of the repository the record names, into `replica`: a library status.
  int replica_of_record(tbs_oid_t& replica);
  // The common part of the typed resolutions: the type check, then vob_object.
  bool typed_object(bool accepted, const char* refusal, SUM_VobObject& object, bool quiet);

  int type_ = ARG_NONE;
  int marshal_kind_ = MARSHAL_NONE;
  marshal_t marshal_;
  vob_vob_h_t vob_handle_ = nullptr;
  int mtype_ = 0;
  uint32_t dbid_ = 0;
  SUM_View view_;
  int context_type_ = ARG_NONE;
  std::unique_ptr<TargetResourceArg> context_;
};

}  // namespace WqRpc

#endif
