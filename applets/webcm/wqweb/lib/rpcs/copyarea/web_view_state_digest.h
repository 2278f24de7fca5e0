// WebViewStateDigest: the state of a web view's copy area (which versions are loaded where, of which kind,
// and whether they are checked out), reduced to a canonical text whose SHA-256 a client compares with the
// digest of its own copy. The text is a wire format: clients rebuild it byte for byte.
//
// Canonical text: for each folder holding loaded objects, in byte order of its path (UTF-8, "/" separated,
// "" for the copy-area root; a prefix sorts first), one line
//     <path> <SHA-256 hex of the folder's object lines>\n
// where a folder's object lines are, in byte order of the names,
//     <name>|<state>\n
// and <state> is "FType.DIRECTORY" (a folder version) or "FType.FILE" (anything else), "|", "true" or "false"
// (checked out in the view), "|", the object id in its dense form (SUM_Oid::dstring). A symbolic link counts
// as its target. The digest is the SHA-256 of the canonical text (of "" for an empty copy area).
// Frozen-objects text: one line "<path>/<name> <state>\n" per object (the name alone at the root), in the
// same order.
//
// The state is gathered once, on the first of canonical_text, compute and frozen_objects_text: the copy
// area's loaded names in batches of 4096 within a load session, their kinds two batched calls per
// repository, links resolved through the copy area, the view's checkouts in batches of 1000. Each gathering
// writes the line "wsos: <names seen>; parents: <folders>; objects: <objects>" to standard output, never
// waiting for it (wqw_stdout_line.h). A failing library call stops the gathering; the caller gets a
// WebViewStateDigest::Exception with its description (CoreWqStatusException::describe), and the failure's
// line is on standard error.
#ifndef WQWEB_RPCS_WEB_VIEW_STATE_DIGEST_H
#define WQWEB_RPCS_WEB_VIEW_STATE_DIGEST_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/copyarea/frozen_object.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/path_scope_filter.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/sha256.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_ws_wsos.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/sum/sum_oid.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_ob_ckouts.h"

class CoreWqStatus;

class WebViewStateDigest {
 public:
  class Exception {
   public:
    explicit Exception(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

   private:
    std::string text_;
  };

  // The batched calls of the kinds of one repository's objects.
  struct Util {
    static void fetch_dbids(const SUM_Vob& vob, const std::vector<tbs_oid_t>& oids,
                            std::vector<vob_dbid_t>& dbids);
    static void fetch_mtypes(const SUM_Vob& vob, const std::vector<vob_dbid_t>& dbids,
                             std::vector<int>& mtypes);
  };

  // Repositories in the order of their replica ids; versions in the order of their ids.
  struct VobOrder {
    bool operator()(const SUM_Vob& a, const SUM_Vob& b) const;
  };
  struct VersionOrder {
    bool operator()(const SUM_Version& a, const SUM_Version& b) const;
  };
  struct OidOrder {
    bool operator()(const SUM_Oid& a, const SUM_Oid& b) const;
  };

  // Every object of the view; the objects at or below one view-relative path; the objects directly in one of
  // the view-relative folders.
  explicit WebViewStateDigest(const SUM_View& view);
  WebViewStateDigest(const SUM_View& view, const std::string& path);
  WebViewStateDigest(const SUM_View& view, const std::set<std::string>& paths);
  virtual ~WebViewStateDigest();
  WebViewStateDigest(const WebViewStateDigest&) = delete;
  WebViewStateDigest& operator=(const WebViewStateDigest&) = delete;

  // Each gathers the state first unless it was; each throws WebViewStateDigest::Exception.
  void canonical_text(std::string& out);
  void compute(Sha256::Digest& out);
  void frozen_objects_text(std::string& out);

  SUM_View get_view() const { return view_; }
  // The view's checkouts whose versions are not among the loaded objects, within the filter: valid once the
  // state was gathered.
  const std::set<SUM_Version, VersionOrder>& checkouts() const { return checkouts_; }

 private:
  void ensure_state();
  void fetch_digestible_state();
  void validate_view();
  void inventory_vobs();
  void fetch_frozen_objects();
  void begin_load_session();
  void end_load_session();
  void consider_one_wso(const view_ws_wso_t& wso);
  void sort_objects();
  void fetch_mtypes();
  std::map<SUM_Vob, std::vector<FrozenObject*>, VobOrder> group_objects_by_vob();
  void resolve_slinks();
  void index_objects_by_oid();
  void fetch_checkouts();
  void record_one_checkout(vob_vob_h_t vob, const vob_ckout_rec_t& record);
  std::string gpath_version(const SUM_Version& version);
  void print_counts();
  FrozenObjectParent& find_or_add_parent(const std::string& key, const std::string& directory);
  const SUM_Vob& vob_of_replica(const tbs_oid_t& replica, CoreWqStatus& status);
  view_handle_t vsh();
  ws_handle_t wsh();

  static std::string canonicalise_slashes(const std::string& text);
  static void split_leaf(const std::string& text, std::string& directory, std::string& leaf);
  static void to_utf8(const std::string& text, std::string& out);
  static std::string state_text(const FrozenObject& object);

  SUM_View view_;
  view_handle_t vsh_ = nullptr;
  ws_handle_t wsh_ = nullptr;
  PathScopeFilter filter_;
  bool in_load_session_ = false;
  int wsos_seen_ = 0;
  std::map<std::string, FrozenObjectParent> parents_;
  std::set<SUM_Vob, VobOrder> vobs_;
  std::map<SUM_Oid, std::vector<FrozenObject*>, OidOrder> objects_by_oid_;
  std::set<SUM_Version, VersionOrder> checkouts_;
  bool fetched_ = false;
  // What consider_one_wso looked up already: the repository of each replica id (the registry is asked once
  // a repository, not once an object), and the last folder with its parent (the objects of a folder mostly
  // come together). Only speed depends on them.
  std::map<SUM_Oid, SUM_Vob, OidOrder> vob_by_replica_;
  std::string last_directory_;
  FrozenObjectParent* last_parent_ = nullptr;
};

#endif  // WQWEB_RPCS_WEB_VIEW_STATE_DIGEST_H
