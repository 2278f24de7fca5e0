// WqRpc::PropsResource::getResource: the provider of the object a target names, by the target's type.
#include "server/tav/wqrpc/props/props_resource.h"

#include "platform/vcstore/vob/sum_cache_control.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/props/domain_server_props.h"
#include "server/tav/wqrpc/props/rgy_region_props.h"
#include "server/tav/wqrpc/props/vob_tag_as_directory_props.h"
#include "server/tav/wqrpc/props/vob_tag_props.h"
#include "server/tav/wqrpc/targets/target_resource_arg.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <memory>

namespace WqRpc {

namespace {

// An entry of the registry, released unless a provider takes it.
struct EntryHolder {
  rgy_entry_t entry = nullptr;
  ~EntryHolder() { rgy_delete_entry(entry); }
  rgy_entry_t take() {
    rgy_entry_t taken = entry;
    entry = nullptr;
    return taken;
  }
};

[[noreturn]] void raise_not_found(WqStatus& status, int message, const Kesh::UString& name) {
  status.status = 1002;
  status.raise(__FILE__, __LINE__, Kesh::UMessage(wqrpc_catalogue, message, Kesh::UMessage::Arg(name)));
}

// The VOB side of a tag target: its entry (which must exist), tag and region.
void vob_tag_side(TargetResourceArg& target, WqStatus& status, EntryHolder& entry, Kesh::UString& tag,
                  Kesh::UString& region) {
  target.vob_tag_entry(entry.entry);
  target.vob_tag(tag);
  target.vob_tag_region(region);
  if (entry.entry == nullptr) {
    const auto* single = target.record<TargetResourceArg::VobTagEntryRecord>();
    const auto* pair = target.record<TargetResourceArg::TagPairRecord>();
    const Kesh::UString& named = single != nullptr ? single->vob_tag : pair->vob_tag;
    raise_not_found(status, MSG_VOB_NOT_FOUND, canonical_path(named));
  }
}

}  // namespace

PropsResource* PropsResource::getResource(TargetResourceArg& target, int32_t type) {
  WqStatus status("WqRpc::PropsResource::getResource");
  SUM_CacheControl cache(0);
  switch (type) {
    case ARG_REGISTRY_REGION: {
      bool exists = false;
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
      return new VobTagProps(entry.take(), tag, region);
    }
    case ARG_VOB_TAG_AS_DIRECTORY: {
      EntryHolder vob_entry;
      Kesh::UString vob_tag;
      Kesh::UString vob_region;
      vob_tag_side(target, status, vob_entry, vob_tag, vob_region);
      EntryHolder view_entry;
      Kesh::UString view_tag;
      Kesh::UString view_region;
      target.view_tag_entry(view_entry.entry);
      target.view_tag(view_tag);
      target.view_tag_region(view_region);
      // A view tag the registry does not know comes back empty; the provider keeps the client's, so that
      // a failure about it names it.
      if (view_tag.empty()) view_tag = target.record<TargetResourceArg::TagPairRecord>()->view_tag;
      return new VobTagAsDirectoryProps(vob_entry.take(), vob_tag, vob_region, view_entry.take(), view_tag,
                                        view_region);
    }
    case ARG_DOMAIN_SERVER: return new DomainServerProps();
    default:
      // The kinds without a provider in this server, the storage pool (26) among them.
      TavRpc::ImplementationErrorException::raise(
          Kesh::UString(Kesh::Utf8String(std::string("Unknown or unsupported Wiqmar core object type"))));
  }
}

}  // namespace WqRpc
