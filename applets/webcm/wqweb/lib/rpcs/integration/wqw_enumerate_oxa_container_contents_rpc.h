// "WQW_WQase::enumerate_oxa_container_contents_rpc": one level of the Oxa object tree of a project
// repository. Arguments in order: Uuid (the text of the repository's replica id); then, only when more lines
// follow, RecurseSubstreams ("1" true); then, only when more lines follow, Dbid (the container; 0 or absent:
// the root folder) and Flags (the child kinds of a stream container: 0x1 child streams, 0x2 activities, 0x4
// baselines; 7 when absent). Dbid 0 answers "RootFolder", then a "Folder" per subfolder and a "Project" per
// project; a folder its subfolders and projects; a project its integration stream, then its development
// streams; a stream its child streams and activities. Obsolete objects are left out. A flag-like header
// ("ProjectSS", "StreamIS", "HasStreams", "HasActivities") is sent, as "T", only when its test says yes. A
// container that is no folder, project or stream answers 1001 without message. A failure while listing
// leaves its code in the status and the listing goes on.
#ifndef WQWEB_RPCS_WQW_ENUMERATE_OXA_CONTAINER_CONTENTS_RPC_H
#define WQWEB_RPCS_WQW_ENUMERATE_OXA_CONTAINER_CONTENTS_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_ResultPart;

class WQW_EnumerateOxaContainerContentsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::enumerate_oxa_container_contents_rpc"; }
  void send_response_body() override;

  // The child kinds of a stream container.
  enum { CHILD_STREAMS = 0x1, CHILD_ACTIVITIES = 0x2, CHILD_BASELINES = 0x4 };

 private:
  bool unmarshal_args(const char*& uuid, bool& recurse, long& dbid);
  void get_top_level_folders_and_projects(const SUM_Vob& vob);
  void get_oxa_container_contents(const SUM_Vob& vob, vob_dbid_t dbid, bool recurse);
  void get_subfolders(const SUM_Vob& vob, const SUM_Folder& folder);
  void get_projects(const SUM_Vob& vob, const SUM_Folder& folder);
  void get_project_streams(const SUM_Vob& vob, const SUM_Project& project, bool recurse);
  void get_substreams(const SUM_Vob& vob, const SUM_Stream& stream, bool recurse);
  void get_activities(const SUM_Vob& vob, const SUM_Stream& stream);
  void get_baselines(const SUM_Vob& vob, const SUM_Stream& stream);
  void send_one_result(const SUM_Vob& vob, const SUM_VobObject& object, bool root);
  // Description and CreatedOn; false when one of them cannot be read (the part is still sent).
  bool send_type_details(const SUM_VobObject& object, WQW_ResultPart& part);
  // Baselines are read but not listed: no baseline is classified as a child the client shows.
  void send_one_baseline(const SUM_Vob& vob, const SUM_Baseline& baseline);
  // The object unless obsolete (or when that cannot be told).
  template <class T>
  void send_unless_obsolete(const SUM_Vob& vob, const T& object);

  int flags_ = CHILD_STREAMS | CHILD_ACTIVITIES | CHILD_BASELINES;
};

// The repository of a replica id text: 0, or the code of the step that failed.
int vob_from_oid_text(const char* text, SUM_Vob& out);
// The Oxa kind of an object by its type: 1 folder, 2 project, 3 stream, 4 activity, 0 none (or unreadable).
int classify_oxa_object(const SUM_VobObject& object, const SUM_Vob& vob);
// The same for a dbid of the repository: 0 unless the object is an Oxa object.
int classify_oxa_container(const SUM_Vob& vob, vob_dbid_t dbid);

#endif  // WQWEB_RPCS_WQW_ENUMERATE_OXA_CONTAINER_CONTENTS_RPC_H
