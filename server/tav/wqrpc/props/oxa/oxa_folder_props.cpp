/*
 * Answers fetches of one folder's place in the folder tree and of the projects it holds, recording
 * results in the sink. Single objects are recorded directly; projects and subfolders are walked
 * with library iterators between a list start and a list end. A marker file on the host decides
 * whether obsolete projects are skipped. Ids without a case go to OxaActivityBaseProps, which can
 * reach the folder through get_sum_activity_base.
 */
#include "server/tav/wqrpc/props/oxa/oxa_folder_props.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

#include <memory>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kNotFound = 1002;
const char kMarkerFolder[] = "wqweb";
const char kMarkerFile[] = ".filter_obs_projects";

// Whether obsolete projects are left out of project lists: the marker file exists in the libraries' host
// data folder (a fixed place of the installation, never one a client names).
bool filter_obsolete_projects() {
  char path[4096];
  // When the path cannot be formed the filter is off, so a failure here lists more projects, not
  // fewer.
  if (ks_hostdata_dir(kMarkerFolder, kMarkerFile, path, sizeof path) != 0) return false;
  return fileutl_exists(path, 1) == 1;
}

}  // namespace

OxaFolderProps::OxaFolderProps(const SUM_Folder& folder) : folder_(folder) {}

OxaFolderProps::~OxaFolderProps() = default;

SUM_ActivityBase OxaFolderProps::get_sum_activity_base() { return folder_; }

const std::set<int32_t>& OxaFolderProps::supported_properties() const {
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = {Tag::CTG_IS_ROOT, Tag::CTG_PARENT_FOLDER, Tag::CTG_PROJECT_LIST,
                             Tag::CTG_SUBFOLDER_LIST};
    const std::set<int32_t>& base = OxaActivityBaseProps::supported_properties();
    own.insert(base.begin(), base.end());
    return own;
  }();
  return ids;
}

void OxaFolderProps::fetch_projects(FetchPropResponses& sink) {
  WqStatus status("OxaFolderProps::fetch_props");
  SUM_ProjectIter* raw = nullptr;
  WQRPC_CHECK(status, folder_.projects(raw));
  // The library hands the iterator out as a raw pointer; it is owned from here on, so an exception
  // inside the loop still frees it.
  std::unique_ptr<SUM_ProjectIter> projects(raw);
  sink.start_list_property_values(PVT_PROJECT);
  // Looked up once per fetch, so one list follows one rule, and adding or removing the marker
  // takes effect at the next fetch without a restart.
  const bool filter = filter_obsolete_projects();
  for (projects->start(); !projects->at_end(); projects->advance()) {
    const SUM_Project project = projects->current();
    if (filter) {
      bool obsolete = false;
      WQRPC_CHECK(status, project.is_obsolete(&obsolete));
      if (obsolete) continue;
    }
    sink.record_vob_object(project);
  }
  // Reaching the end does not prove that the walk succeeded, so the iterator's own status is
  // checked before the list is closed as complete.
  WQRPC_CHECK(status, projects->status());
  sink.end_list_property_values();
}

void OxaFolderProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("OxaFolderProps::fetch_props");
  switch (prop_id) {
    case Tag::CTG_IS_ROOT: {
      bool answer = false;
      WQRPC_CHECK(status, folder_.is_root(&answer));
      sink.record_bool(answer);
      return;
    }
    case Tag::CTG_PARENT_FOLDER: {
      SUM_Folder parent;
      status.status = folder_.parent_folder(parent);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(parent);
      return;
    }
    case Tag::CTG_PROJECT_LIST: fetch_projects(sink); return;
    case Tag::CTG_SUBFOLDER_LIST: {
      SUM_FolderIter* raw = nullptr;
      WQRPC_CHECK(status, folder_.subfolders(raw));
      std::unique_ptr<SUM_FolderIter> folders(raw);
      // A folder without subfolders gives a PVT_FOLDER list with no entries, unlike
      // record_object_list, which answers an empty list with the empty resource list.
      sink.start_list_property_values(PVT_FOLDER);
      for (folders->start(); !folders->at_end(); folders->advance())
        sink.record_vob_object(folders->current());
      WQRPC_CHECK(status, folders->status());
      sink.end_list_property_values();
      return;
    }
    default: OxaActivityBaseProps::fetch_prop(sink, prop_id);
  }
}

}  // namespace WqRpc
