// WqRpc::PropsResource::getResource: the provider of the object a target names, by the target's type.
#include "server/tav/wqrpc/props/props_resource.h"

#include "platform/vcstore/vob/sum/sum_cache_control.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/props/types/attribute_type_props.h"
#include "server/tav/wqrpc/props/objects/branch_props.h"
#include "server/tav/wqrpc/props/types/branch_type_props.h"
#include "server/tav/wqrpc/props/objects/directory_element_props.h"
#include "server/tav/wqrpc/props/site/domain_server_props.h"
#include "server/tav/wqrpc/props/types/element_type_props.h"
#include "server/tav/wqrpc/props/objects/file_element_props.h"
#include "server/tav/wqrpc/props/objects/hyperlink_props.h"
#include "server/tav/wqrpc/props/types/hyperlink_type_props.h"
#include "server/tav/wqrpc/props/types/label_type_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_activity_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_baseline_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_component_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_folder_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_project_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_stream_props.h"
#include "server/tav/wqrpc/props/objects/replica_props.h"
#include "server/tav/wqrpc/props/site/rgy_region_props.h"
#include "server/tav/wqrpc/props/types/trigger_type_props.h"
#include "server/tav/wqrpc/props/objects/version_props.h"
#include "server/tav/wqrpc/props/view/view_props.h"
#include "server/tav/wqrpc/props/view/view_resident_directory_props.h"
#include "server/tav/wqrpc/props/view/view_resident_file_props.h"
#include "server/tav/wqrpc/props/view/view_resident_slink_props.h"
#include "server/tav/wqrpc/props/view/view_tag_props.h"
#include "server/tav/wqrpc/props/objects/vob_props.h"
#include "server/tav/wqrpc/props/objects/vob_tag_as_directory_props.h"
#include "server/tav/wqrpc/props/objects/vob_tag_props.h"
#include "server/tav/wqrpc/targets/target_resource_arg.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <memory>

namespace WqRpc {

namespace {

// An entry of the registry, released unless a provider takes it.
struct EntryHolder {
  // Stays null until a lookup on the target writes to it: callers pass this member itself as the
  // output argument, so an entry is held from the moment it is handed out.
  rgy_entry_t entry = nullptr;
  // Runs on each way out of the scope, including the exceptions raised between the lookup and the
  // building of a provider. After take() it runs with a null entry.
  ~EntryHolder() { rgy_delete_entry(entry); }
  // Hands the entry over. The member is cleared before returning, since otherwise the destructor
  // would release an entry that the new provider still holds.
  rgy_entry_t take() {
    rgy_entry_t taken = entry;
    entry = nullptr;
    return taken;
  }
};

// The status is set before raise(), which reports it. The [[noreturn]] promise rests on raise()
// throwing: callers go on below the call as if the entry or region had been found, with no return
// of their own.
[[noreturn]] void raise_not_found(WqStatus& status, int message, const Kesh::UString& name) {
  status.status = 1002;
  status.raise(__FILE__, __LINE__, Kesh::UMessage(wqrpc_catalogue, message, Kesh::UMessage::Arg(name)));
}

// The VOB side of a tag target: its entry (which must exist), tag and region.
void vob_tag_side(TargetResourceArg& target, WqStatus& status, EntryHolder& entry, Kesh::UString& tag,
                  Kesh::UString& region) {
  // The three outputs are filled before the entry is checked, so on a failure the tag and region
  // may have been written already; the exception keeps callers from using them.
  target.vob_tag_entry(entry.entry);
  target.vob_tag(tag);
  target.vob_tag_region(region);
  if (entry.entry == nullptr) {
    // The name for the message comes from the record the client sent, which has one of two shapes:
    // a single VOB tag or a VOB and view tag pair. The pair is read without a check once the
    // single record is null, so a target must have one of these shapes to come here.
    const auto* single = target.record<TargetResourceArg::VobTagEntryRecord>();
    const auto* pair = target.record<TargetResourceArg::TagPairRecord>();
    const Kesh::UString& named = single != nullptr ? single->vob_tag : pair->vob_tag;
    raise_not_found(status, MSG_VOB_NOT_FOUND, canonical_path(named));
  }
}

// The repository object of a repository-object target (its resolver raises when there is none).
SUM_VobObject object_of(TargetResourceArg& target) {
  SUM_VobObject object;
  target.vob_object(object, false);
  return object;
}

// The view of the target's context: none without a context; a context of another kind gives none when
// `lenient`, and is refused otherwise.
SUM_View context_view(TargetResourceArg& target, bool lenient) {
  // Starts as an empty view and is returned like that when there is no context, so the providers
  // that take a view are built in either case.
  SUM_View view;
  if (target.context() != nullptr) target.view_context(view, lenient);
  return view;
}

// The file-system handle of a view-resident target, which must be of the kind `kind` (else status 0 and
// the program message, naming the object's path in the view: reason 71).
FsoHandle resident_handle(TargetResourceArg& target, WqStatus& status, int kind, int message) {
  FsoHandle handle;
  target.fso_handle(handle);
  // For example, a handle of kind FSO_FILE asked for as ARG_VIEW_RESIDENT_DIRECTORY differs from
  // FSO_DIRECTORY and raises MSG_NOT_A_DIRECTORY with its path; the provider is then never built.
  if (handle.fso_type() != kind) {
    status.status = 0;
    status.raise(
        __FILE__, __LINE__,
        Kesh::UMessage(wqrpc_catalogue, message,
                       Kesh::UMessage::Arg(native_path_from_cstr(handle.view_relative_path().string()))));
  }
  return handle;
}

}  // namespace

// The type picks the provider, while the target tells how the object was named, so the same type
// can arrive with different records. The provider is made with new and not kept here: releasing it
// falls to the caller. Failures leave as exceptions, not as a null result.
PropsResource* PropsResource::getResource(TargetResourceArg& target, int32_t type) {
  WqStatus status("WqRpc::PropsResource::getResource");
  // Lives until the function returns, so the lookups below and the building of the provider run
  // within its lifetime.
  SUM_CacheControl cache(0);
  switch (type) {
    case ARG_REGISTRY_REGION: {
      bool exists = false;
      // Existence is settled before the name is asked for, so an unknown region raises with the
      // text the client sent. That text goes into the message as it is, without canonical_path,
      // unlike the tags.
      target.registry_region_exists(exists);
      if (!exists) {
        const auto* record = target.record<TargetResourceArg::RegionRecord>();
        raise_not_found(status, MSG_VOB_NOT_FOUND, record->region);
      }
      Kesh::UString region;
      target.registry_region_name(region);
      return new RgyRegionProps(region);
    }
    case ARG_VOBTAG: {
      EntryHolder entry;
      Kesh::UString tag;
      Kesh::UString region;
      vob_tag_side(target, status, entry, tag, region);
      // The holder gives up the entry only here, when the provider is built. A raise in
      // vob_tag_side still finds it in the holder, which releases it.
      return new VobTagProps(entry.take(), tag, region);
    }
    // The two halves are treated differently: the VOB tag must be known, or vob_tag_side raises,
    // while an unknown view tag still gets a provider.
    case ARG_VOB_TAG_AS_DIRECTORY: {
      EntryHolder vob_entry;
      Kesh::UString vob_tag;
      Kesh::UString vob_region;
      vob_tag_side(target, status, vob_entry, vob_tag, vob_region);
      EntryHolder view_entry;
      Kesh::UString view_tag;
      Kesh::UString view_region;
      // No null check follows, so the provider can be given a null view entry and has to cope with
      // it.
      target.view_tag_entry(view_entry.entry);
      target.view_tag(view_tag);
      target.view_tag_region(view_region);
      // A view tag the registry does not know comes back empty; the provider keeps the client's, so that
      // a failure about it names it.
      if (view_tag.empty()) view_tag = target.record<TargetResourceArg::TagPairRecord>()->view_tag;
      return new VobTagAsDirectoryProps(vob_entry.take(), vob_tag, vob_region, view_entry.take(), view_tag,
                                        view_region);
    }
    // The target is not consulted: there is one domain server, the process itself, and nothing to
    // look up.
    case ARG_DOMAIN_SERVER: return new DomainServerProps();
    case ARG_VOB: return new VobProps(target.vob());
    case ARG_VIEW: {
      SUM_View view;
      target.view(view);
      return new ViewProps(view);
    }
    case ARG_VIEWTAG: {
      EntryHolder entry;
      Kesh::UString tag;
      Kesh::UString region;
      target.view_tag_entry(entry.entry);
      target.view_tag(tag);
      target.view_tag_region(region);
      // The same rule as in vob_tag_side, for views: the lookups come first, then a null entry
      // raises with the tag from the single record or, failing that, from the pair. The pair must
      // be present when the single record is not.
      if (entry.entry == nullptr) {
        const auto* single = target.record<TargetResourceArg::ViewTagEntryRecord>();
        const auto* pair = target.record<TargetResourceArg::TagPairRecord>();
        const Kesh::UString& named = single != nullptr ? single->view_tag : pair->view_tag;
        raise_not_found(status, MSG_VIEW_NOT_FOUND, canonical_path(named));
      }
      return new ViewTagProps(entry.take(), tag, region);
    }
    // The three view-resident kinds share resident_handle and differ in the kind they demand and
    // the message raised for another one. A new kind needs its FSO value, message and provider to
    // agree.
    case ARG_VIEW_RESIDENT_DIRECTORY:
      return new ViewResidentDirectoryProps(
          resident_handle(target, status, FSO_DIRECTORY, MSG_NOT_A_DIRECTORY));
    case ARG_VIEW_RESIDENT_FILE:
      return new ViewResidentFileProps(resident_handle(target, status, FSO_FILE, MSG_NOT_A_FILE));
    case ARG_VIEW_RESIDENT_SLINK:
      return new ViewResidentSlinkProps(resident_handle(target, status, FSO_SLINK, MSG_NOT_A_SLINK));
    case ARG_ATTRIBUTE_TYPE: {
      // The object is resolved once, then wrapped again from its VOB and database id in the class
      // the provider wants. This function does not compare its mtype with the requested type; of
      // the repository-object cases, only ARG_BRANCH does.
      const SUM_VobObject object = object_of(target);
      return new AttributeTypeProps(SUM_NamedObject(object.vob(), object.dbid()));
    }
    case ARG_BRANCH_TYPE: {
      const SUM_VobObject object = object_of(target);
      return new BranchTypeProps(SUM_BranchType(object.vob(), object.dbid()));
    }
    case ARG_DIRECTORY_ELEMENT: {
      const SUM_VobObject object = object_of(target);
      // Lenient: a context that is not a view counts as no view here, whereas the file element and
      // version cases refuse it.
      return new DirectoryElementProps(SUM_Element(object.vob(), object.dbid()), context_view(target, true));
    }
    // Directory and file versions share a provider, so what tells them apart has to come from the
    // version, not from the type given here.
    case ARG_DIRECTORY_VERSION:
    case ARG_FILE_VERSION: {
      const SUM_VobObject object = object_of(target);
      return new VersionProps(SUM_Version(object.vob(), object.dbid()), context_view(target, false));
    }
    case ARG_ELEMENT_TYPE: {
      const SUM_VobObject object = object_of(target);
      return new ElementTypeProps(SUM_NamedObject(object.vob(), object.dbid()));
    }
    case ARG_FILE_ELEMENT: {
      const SUM_VobObject object = object_of(target);
      return new FileElementProps(SUM_Element(object.vob(), object.dbid()), context_view(target, false));
    }
    case ARG_HYPERLINK_TYPE: {
      const SUM_VobObject object = object_of(target);
      return new HyperlinkTypeProps(SUM_NamedObject(object.vob(), object.dbid()));
    }
    case ARG_HYPERLINK: {
      const SUM_VobObject object = object_of(target);
      return new HyperlinkProps(SUM_NamedObject(object.vob(), object.dbid()));
    }
    case ARG_LABEL_TYPE: {
      const SUM_VobObject object = object_of(target);
      return new LabelTypeProps(SUM_LabelType(object.vob(), object.dbid()));
    }
    case ARG_TRIGGER_TYPE: {
      const SUM_VobObject object = object_of(target);
      return new TriggerTypeProps(SUM_NamedObject(object.vob(), object.dbid()));
    }
    case ARG_REPLICA: return new ReplicaProps(object_of(target));
    case ARG_BRANCH: {
      // An object that is no branch still gets a provider, over an empty branch.
      const SUM_VobObject object = object_of(target);
      int mtype = 0;
      // The order of the tests matters: mtype is asked only of an object that is not null, and its
      // value counts only when the call returned 0. An object of mtype 11 gets a real branch; one
      // of mtype 2, or one whose mtype call fails, falls through to the empty branch.
      if (!object.is_null() && object.mtype(&mtype) == 0 && mtype == 11)
        return new BranchProps(SUM_Branch(object.vob(), object.dbid()));
      return new BranchProps(SUM_Branch());
    }
    // From here to ARG_STREAM the target fills the typed object itself, so object_of and its
    // rewrapping by database id are not used.
    case ARG_ACTIVITY: {
      SUM_Activity activity;
      target.activity(activity, false);
      return new OxaActivityProps(activity);
    }
    case ARG_BASELINE: {
      SUM_Baseline baseline;
      target.baseline(baseline, false);
      return new OxaBaselineProps(baseline);
    }
    case ARG_COMPONENT: {
      SUM_Component component;
      target.component(component, false);
      return new OxaComponentProps(component);
    }
    case ARG_FOLDER: {
      SUM_Folder folder;
      target.folder(folder, false);
      return new OxaFolderProps(folder);
    }
    case ARG_PROJECT: {
      SUM_Project project;
      target.project(project, false);
      return new OxaProjectProps(project);
    }
    case ARG_STREAM: {
      SUM_Stream stream;
      target.stream(stream, false);
      // The component is optional: without a context it stays as constructed, and the provider is
      // given that empty component.
      SUM_Component component;
      if (target.context() != nullptr) target.component_context(component, true);
      return new OxaStreamProps(stream, component);
    }
    // Reached before any lookup on the target, so the type alone decides the error. No return
    // follows, so the function depends on raise() not coming back.
    default:
      // The kinds without a provider in this server, the storage pool (26) among them.
      TavRpc::ImplementationErrorException::raise(
          Kesh::UString(Kesh::Utf8String(std::string("Unknown or unsupported Wiqmar core object type"))));
  }
}

}  // namespace WqRpc
