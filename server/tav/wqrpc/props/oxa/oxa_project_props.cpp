/*
 * Answers fetches of one project's settings, streams, components and change-request data, and
 * accepts a new baseline naming template. fetch_prop switches on the property id; lists that need
 * a walk or several library calls have their own methods, which write to the same sink. put_prop
 * first refuses absent values, then handles the template or passes the value to
 * OxaActivityBaseProps. Library failures are raised through a WqStatus, while a project without an
 * integration stream or change-request database gets an empty answer.
 */
#include "server/tav/wqrpc/props/oxa/oxa_project_props.h"

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/site/marlo_ca_sum_project.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_sum_string.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

#include <memory>
#include <string>
#include <vector>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kNotFound = 1002;
constexpr int kProppatchFailed = 32;
constexpr int kUnknownZelvorState = 79;
constexpr int kSetFlags = 1;

}  // namespace

OxaProjectProps::OxaProjectProps(const SUM_Project& project) : project_(project) {}

OxaProjectProps::~OxaProjectProps() = default;

SUM_ActivityBase OxaProjectProps::get_sum_activity_base() { return project_; }

const std::set<int32_t>& OxaProjectProps::supported_properties() const {
  // Built once, on the first call. The base set is asked for by qualified name, because a virtual
  // call would re-enter this unfinished initialisation.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = {Tag::WQ_BASELINE_NAMING_TEMPLATE,
                             Tag::WQ_ZELVOR_ENABLED_STATE,
                             Tag::WQ_ZELVOR_USER_DB,
                             Tag::WQ_IS_SINGLE_STREAM,
                             Tag::WQ_MODIFIABLE_COMPONENT_LIST,
                             Tag::WQ_PROJECT_FOLDER,
                             Tag::WQ_WQPROJECT_POSTED_DELIVERY_LIST,
                             Tag::WQ_STREAM_LIST,
                             Tag::CTG_INTEGRATION_STREAM};
    const std::set<int32_t>& base = OxaActivityBaseProps::supported_properties();
    own.insert(base.begin(), base.end());
    return own;
  }();
  return ids;
}

// Serves both stream lists: with posted_only false every stream of the project is recorded, with
// true the walk is the same but streams without a posted delivery are skipped.
void OxaProjectProps::fetch_streams(FetchPropResponses& sink, bool posted_only) {
  WqStatus status("OxaProjectProps::fetch_prop");
  SUM_StreamIter* raw = nullptr;
  WQRPC_CHECK(status, project_.streams(raw));
  // Takes over the raw iterator at once, so a failed get_details inside the loop does not leak it.
  std::unique_ptr<SUM_StreamIter> streams(raw);
  sink.start_list_property_values(PVT_STREAM);
  for (streams->start(); !streams->at_end(); streams->advance()) {
    const SUM_Stream stream = streams->current();
    if (posted_only) {
      SUM_Deliver delivery;
      bool found = false;
      WQRPC_CHECK(status, SUM_Deliver::get_details(stream, delivery, found));
      // found is tested first, so delivery is read only when the library reported one.
      if (!found || delivery.op_posted() == 0) continue;
    }
    sink.record_vob_object(stream);
  }
  // An iterator can stop because of an error; its status is checked before the list is closed, so
  // a cut-off walk is not answered as a full list.
  WQRPC_CHECK(status, streams->status());
  sink.end_list_property_values();
}

void OxaProjectProps::fetch_record_types(FetchPropResponses& sink) {
  WqStatus status("OxaProjectProps::fetch_prop");
  bool enabled = false;
  WQRPC_CHECK(status, SUM_Project::is_zr_enabled(project_, &enabled, 1));
  // A project that is not enabled ends here with the empty resource list, before its database and
  // connection are asked for.
  if (!enabled) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  sink.start_list_property_values(PVT_ZR_RECORD_TYPE);
  const SUM_Project copy(project_);
  SUM_String userdb, connection;
  WQRPC_CHECK(status, copy.get_db_and_connection(userdb, connection));
  SUM_ZREntityDefNameList names;
  // Its status is not looked at: a list it could not fill stays empty.
  CMarlo_CA_SUMProject::GetProjectRecordTypes(copy, names);
  // The entries share one connection and database and differ in the type name. For the test
  // project Tracked the one entry is SAMPL, DEFCT, Defect.
  for (const std::string& name : names)
    sink.record_zr_record_type(native_text(connection.string()), native_text(userdb.string()),
                               native_text(name.c_str()));
  sink.end_list_property_values();
}

void OxaProjectProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("OxaProjectProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_BASELINE_NAMING_TEMPLATE: {
      SUM_String text;
      WQRPC_CHECK(status, project_.baseline_naming_template(text));
      sink.record_native_string(text.string());
      return;
    }
    case Tag::WQ_ZELVOR_ENABLED_STATE: {
      int state = 0;
      WQRPC_CHECK(status, project_.get_zr_status(&state));
      // These numbers run opposite to the ones the test writes into the project row: a recorded 2
      // arrives here as 0 and is answered as enabled, a recorded 0 arrives as 2 and is answered as
      // not enabled.
      switch (state) {
        case 0: sink.record_enum(Tag::WQ_ZELVOR_ENABLED_STATE_ENABLED); return;
        case 1: sink.record_enum(Tag::WQ_ZELVOR_ENABLED_STATE_SUSPENDED); return;
        case 2: sink.record_enum(Tag::WQ_ZELVOR_ENABLED_STATE_NOT_ENABLED); return;
        default:
          status.status = 0;
          status.raise(__FILE__, __LINE__, Kesh::UMessage(wqrpc_catalogue, kUnknownZelvorState));
      }
    }
    case Tag::WQ_ZELVOR_USER_DB: {
      bool enabled = false;
      WQRPC_CHECK(status, SUM_Project::is_zr_enabled(project_, &enabled, 0));
      if (!enabled) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      SUM_String userdb, connection;
      // The library fills the database first and the connection second, while the sink takes the
      // connection first. Swapping them would still compile, as both are strings; Tracked must
      // give SAMPL, then DEFCT.
      WQRPC_CHECK(status, project_.get_db_and_connection(userdb, connection));
      sink.record_zr_database(native_text(connection.string()), native_text(userdb.string()));
      return;
    }
    case Tag::WQ_IS_SINGLE_STREAM: {
      bool answer = false;
      WQRPC_CHECK(status, SUM_Project::is_single_stream_project(project_, &answer));
      sink.record_bool(answer);
      return;
    }
    case Tag::WQ_MODIFIABLE_COMPONENT_LIST: {
      SUM_ComponentList components;
      WQRPC_CHECK(status, project_.mod_comps(components));
      // No modifiable component gives a component list without entries, not the empty resource
      // list.
      sink.start_list_property_values(PVT_COMPONENT);
      for (const SUM_Component& component : components) sink.record_vob_object(component);
      sink.end_list_property_values();
      return;
    }
    case Tag::WQ_PROJECT_FOLDER: {
      SUM_Folder folder;
      WQRPC_CHECK(status, project_.folder(folder));
      sink.record_vob_object(folder);
      return;
    }
    case Tag::WQ_WQPROJECT_POSTED_DELIVERY_LIST: fetch_streams(sink, true); return;
    case Tag::WQ_STREAM_LIST: fetch_streams(sink, false); return;
    case Tag::WQ_WQPROJECT_OXA_ENABLED_ZR_RECORD_TYPE_LIST: fetch_record_types(sink); return;
    case Tag::CTG_INTEGRATION_STREAM: {
      SUM_Stream stream;
      // kNotFound means that the project has no such stream and is answered as the empty resource,
      // so the usual check, which raises, cannot be used.
      status.status = project_.default_integration_stream(stream);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(stream);
      return;
    }
    default: OxaActivityBaseProps::fetch_prop(sink, prop_id);
  }
}

void OxaProjectProps::put_naming_template(TavRpc::BasePropValue& value) {
  WqStatus status("OxaProjectProps::put_prop");
  const SUM_String text = prop_value_sum_string(value);
  // Holds the token copies made below. It is declared outside the branch and lives until the
  // method returns, so the pointers in tokens stay valid during the library call.
  const PropertyArea area;
  if (text.length() == 0) {
    // A null template is how the default is asked for; this branch never builds a token list.
    status.status = project_.set_blname_template_default(nullptr, kSetFlags);
  } else {
    // The tokens are passed on as the tokenizer gives them; the library judges them.
    std::string cut(text.string(), text.length());
    // The tokenizer works on a writable buffer, hence the private copy in cut. Its first call gets
    // the buffer and later calls null to go on in the same text. "x,,y" gives the two tokens x and
    // y, since an empty piece between commas yields none.
    std::vector<const char*> tokens;
    for (char* token = strutl_tokenize(&cut[0], ","); token != nullptr; token = strutl_tokenize(nullptr, ","))
      tokens.push_back(stg_area_strdup(area, token));
    status.status =
        project_.set_blname_template(tokens.data(), static_cast<int>(tokens.size()), nullptr, kSetFlags);
  }
  // Covers both branches: the default reset and the new template report failure with the same
  // message.
  if (status.status != 0)
    status.raise(__FILE__, __LINE__,
                 Kesh::UMessage(wqrpc_catalogue, kProppatchFailed, Kesh::UMessage::Arg(Kesh::UString())));
}

void OxaProjectProps::put_prop(TavRpc::BasePropValue& value) {
  // Comes before the template branch, so put_naming_template is not reached with a value that is
  // refused here.
  refuse_absent_value(value, supported_properties().count(value.prop_id()) != 0);
  if (value.prop_id() == Tag::WQ_BASELINE_NAMING_TEMPLATE) {
    put_naming_template(value);
    return;
  }
  OxaActivityBaseProps::put_prop(value);
}

}  // namespace WqRpc
