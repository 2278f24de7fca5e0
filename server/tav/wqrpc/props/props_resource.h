// The program's provider base: every provider of wqrpc derives from it and receives the program's fetch
// sink (fetch_prop_responses.h) instead of the framework's. Each provider answers its own property ids in
// its program-sink fetch_prop and passes every other id to its base class; the chain ends here, in the
// framework's answers (TEAM:all-public-property-names, TEAMPVT:supported-live-property-set, unsupported).
//
// Provider tree (each class keeps copies of the library objects it was made from):
//
//   PropsResource
//     VobTagProps, VobTagAsDirectoryProps, RgyRegionProps, DomainServerProps   registry and domain
//     VobBaseProps                          what every repository object has (vob_base_props.h)
//       VobObjectProps                      named repository objects
//         VobProps, ReplicaProps
//         VobObjectTypeProps                AttributeTypeProps, BranchTypeProps, ElementTypeProps,
//                                           HyperlinkTypeProps, LabelTypeProps, TriggerTypeProps
//         ElementProps                      FileElementProps, DirectoryElementProps
//         VersionProps, BranchProps, HyperlinkProps
//         the Oxa providers                 (built on the same base)
//     ViewProps, ViewTagProps
//     ViewResidentFsoProps                  ViewResidentSlinkProps, ViewResidentNonSlinkProps
//                                           (ViewResidentDirectoryProps, ViewResidentFileProps)
//
// The default put refuses every value: reason 9 for a property of the provider's supported set (it can be
// read, not set), 64 for any other; the message is empty.
//
// getResource, the resource factory, makes the provider of a target (resource_factory.cpp):
//
//   1 registry region   RgyRegionProps          the region must exist (program message 1, reason 53)
//   2 VOB               VobProps                the repository handle
//   3 VOB tag           VobTagProps             the tag's entry must exist (message 1, reason 53)
//   4 VOB tag as folder VobTagAsDirectoryProps  the VOB tag's entry must exist; the view tag is not checked
//   5 view              ViewProps               the view
//   6 view tag          ViewTagProps            the tag's entry must exist (message 22, reason 53)
//   10, 11, 12          ViewResidentDirectoryProps, ViewResidentFileProps, ViewResidentSlinkProps
//                                               the file-system handle, of that kind (messages 26 to 28,
//                                               reason 71)
//   16, 17, 20, 23, 25, 27   the type providers  the repository object
//   18, 21              DirectoryElementProps, FileElementProps   the element and the context's view
//                                               (none without a context; for 21 a context of another kind
//                                               is refused, for 18 it gives no view)
//   19, 22              VersionProps            the version and the context's view, as for 21
//   24, 33              HyperlinkProps, ReplicaProps
//   49 domain server    DomainServerProps
//   50 branch           BranchProps             an empty branch when the object is no branch
//   any other kind      the implementation error "Unknown or unsupported Wiqmar core object type"
//
// The target's resolvers raise their own failures before any provider exists; nothing is kept after a
// failure.
#ifndef WQRPC_PROPS_PROPS_RESOURCE_H
#define WQRPC_PROPS_PROPS_RESOURCE_H

#include "server/tav/tavrpc/props/props_resource.h"

namespace WqRpc {

class FetchPropResponses;
class TargetResourceArg;

class PropsResource : public TavRpc::PropsResource {
 public:
  PropsResource();
  ~PropsResource() override;

  // The framework's sink converted to the program's (a sink of another class is a programming error:
  // the internal-error exception), then the program-sink operations.
  void fetch_prop(TavRpc::FetchPropResponses& sink, int32_t prop_id) final;
  void fetch_meta(TavRpc::FetchPropResponses& sink, int32_t prop_id, int32_t meta_id) final;
  // The default put.
  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;

  virtual void fetch_prop(FetchPropResponses& sink, int32_t prop_id);
  virtual void fetch_meta(FetchPropResponses& sink, int32_t prop_id, int32_t meta_id);

  // A new provider for the object the target names, owned by the caller; `type` is the target's own type.
  static PropsResource* getResource(TargetResourceArg& target, int32_t type);
};

}  // namespace WqRpc

#endif
