/*
 * Answers property requests on one baseline by calling the held SUM_Baseline and recording the
 * result in the caller's sink. fetch_prop switches on the property id and hands ids without a case
 * to OxaNamedObjectProps, which reaches the same baseline through get_sum_named_object. put_prop
 * sets the promotion level itself and passes other ids on to VobObjectProps. The library reports
 * by status, and a non-zero one is raised, except that a missing stream is answered as empty.
 */
#include "server/tav/wqrpc/props/oxa/oxa_baseline_props.h"

#include "platform/vcstore/oxa/sum_plevel.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

#include <string>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kNotFound = 1002;
constexpr int kProppatchFailed = 32;

}  // namespace

OxaBaselineProps::OxaBaselineProps(const SUM_Baseline& baseline) : baseline_(baseline) {}

OxaBaselineProps::~OxaBaselineProps() = default;

SUM_NamedObject OxaBaselineProps::get_sum_named_object() { return baseline_; }

const std::set<int32_t>& OxaBaselineProps::supported_properties() const {
  // Built on the first call and shared by later ones; other threads wait while the first one
  // builds it. The base set is asked for by qualified name, since a virtual call would come back
  // here while the set is still being built.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = {Tag::WQ_BASELINE_STREAM, Tag::WQ_COMPONENT,       Tag::WQ_IS_INITIAL,
                             Tag::WQ_IS_IMPORT,       Tag::WQ_LABELING_STATUS, Tag::WQ_PROMOTION_LEVEL,
                             Tag::WQ_SUBBASELINE_LIST};
    const std::set<int32_t>& base = VobObjectProps::supported_properties();
    own.insert(base.begin(), base.end());
    return own;
  }();
  return ids;
}

void OxaBaselineProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("OxaBaselineProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_BASELINE_STREAM: {
      SUM_Stream stream;
      // The status is taken by hand because kNotFound is an answer here and not a failure: it
      // gives the empty resource.
      status.status = baseline_.stream(stream);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(stream);
      return;
    }
    case Tag::WQ_COMPONENT: {
      SUM_Component component;
      WQRPC_CHECK(status, baseline_.component(component));
      sink.record_vob_object(component);
      return;
    }
    // Two ids share this body, so prop_id is looked at again to choose which question the library
    // is asked.
    case Tag::WQ_IS_IMPORT:
    case Tag::WQ_IS_INITIAL: {
      bool answer = false;
      WQRPC_CHECK(status, prop_id == Tag::WQ_IS_IMPORT ? baseline_.is_import(&answer)
                                                       : baseline_.is_initial(&answer));
      sink.record_bool(answer);
      return;
    }
    case Tag::WQ_LABELING_STATUS: {
      int labeling = 0;
      WQRPC_CHECK(status, baseline_.labeling_status(&labeling));
      static const int32_t tags[] = {Tag::NO_NS_NOT_LABELED, Tag::NO_NS_INCREMENTALLY_LABELED,
                                     Tag::NO_NS_FULLY_LABELED, Tag::NO_NS_IS_INITIAL,
                                     Tag::NO_NS_NO_VERSIONS_TO_LABEL};
      // labeling indexes tags and must be 0 to 4: 2 gives NO_NS_FULLY_LABELED, while 5 or -1
      // raises before the array is read.
      if (labeling < 0 || labeling > 4)
        TavRpc::InternalErrorException::raise(
            Kesh::UString(Kesh::Utf8String("Unknown labeling status " + std::to_string(labeling))));
      sink.record_enum(tags[labeling]);
      return;
    }
    case Tag::WQ_PROMOTION_LEVEL: {
      SUM_PLevel level;
      WQRPC_CHECK(status, baseline_.plevel(level));
      sink.record_ustring(native_text(level.string()));
      return;
    }
    case Tag::WQ_SUBBASELINE_LIST: {
      SUM_BaselineList dependencies;
      WQRPC_CHECK(status, baseline_.dependencies(dependencies));
      record_object_list(sink, PVT_BASELINE, dependencies);
      return;
    }
    default: OxaNamedObjectProps::fetch_prop(sink, prop_id);
  }
}

void OxaBaselineProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("OxaBaselineProps::put_prop");
  // Runs before the id is compared, so properties passed on to the base class go through this
  // check too.
  refuse_absent_value(value, supported_properties().count(value.prop_id()) != 0);
  if (value.prop_id() != Tag::WQ_PROMOTION_LEVEL) {
    VobObjectProps::put_prop(value);
    return;
  }
  // Stays empty for an empty value or a text whose native form is null, so the library gets a
  // valid C string in those cases too.
  std::string name;
  if (value.is_empty_value()) {
    value.mark_used();
  } else {
    const NativeString text(checked_put_value<Kesh::UString>(value, "PropValue<UString>"));
    if (text.get() != nullptr) name = text.get();
  }
  SUM_PLevel level;
  SUM_Vob vob;
  // A later step runs only while the status is 0, so the first failure is the one raised below.
  // The level is looked up in the baseline's own repository, and a failed lookup leaves the
  // baseline unchanged.
  status.status = SUM_Vob::construct_from_handle(baseline_.vob(), vob);
  if (status.status == 0) status.status = SUM_PLevel::construct_from_string(name.c_str(), vob, 0, level);
  if (status.status == 0) status.status = baseline_.set_plevel(level, nullptr);
  if (status.status != 0)
    status.raise(__FILE__, __LINE__,
                 Kesh::UMessage(wqrpc_catalogue, kProppatchFailed, Kesh::UMessage::Arg(Kesh::UString())));
}

}  // namespace WqRpc
