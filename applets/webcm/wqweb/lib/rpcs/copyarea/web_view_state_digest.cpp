/*
 * Reads which objects a view's copy area has loaded, adds their kinds and checkout marks, and
 * renders them as text or as a SHA-256 digest. The three public calls for a result go through
 * ensure_state, which runs fetch_digestible_state until it has succeeded once. That method fills
 * parents_ from the copy area and then sorts, completes and indexes the objects in a fixed order,
 * because later steps keep pointers into the vectors of parents_. Library failures travel as
 * CoreWqStatusException up to ensure_state, which turns them into the class's own Exception. The
 * view and copy-area handles are opened on first use and kept until the destructor.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/web_view_state_digest.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include <unistd.h>

#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status_exception.h"
#include "applets/webcm/wqweb/lib/wqw_stdout_line.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/client_meters.h"
#include "platform/vcstore/base/i18n.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_ws_session.h"
#include "platform/vcstore/view/ws_lookup.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_batch.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WebViewStateDigest";
const int k_wso_batch = 4096;
// Both the size of the record buffer in fetch_checkouts and the limit passed to the call that
// fills it; the two must stay equal.
const int k_checkout_batch = 1000;
// The one kind that state_text writes as "FType.DIRECTORY".
const int k_mtype_dir_version = 3;
const int k_mtype_symlink = 7;
// The path options of a checked-out element's path in the view.
const unsigned k_pname_flags = 0x700;

// A client-meter region around one step, made on its first use.
class MeteredStep {
 public:
  // The region is taken by reference so that the handle made on the first entry stays in the
  // macro's static variable for later entries.
  MeteredStep(client_meters_region_t& region, const char* name) {
    if (region == nullptr) region = client_meters_create_region(name);
    region_ = region;
    client_meters_enter_region(region_);
  }
  // Runs on an exception too, so a step that a failed check cuts short still leaves its region.
  ~MeteredStep() { client_meters_exit_region(region_); }
  MeteredStep(const MeteredStep&) = delete;
  MeteredStep& operator=(const MeteredStep&) = delete;

 private:
  client_meters_region_t region_;
};

// The static variable belongs to the scope of the expansion, so each method has its own region,
// and the step lasts to the end of that scope. A second use in the same scope would declare the
// same names twice.
#define WQW_METERED_STEP(name)                             \
  static client_meters_region_t metered_region_ = nullptr; \
  MeteredStep metered_step_(metered_region_, name)

// The method name is passed in so that a failure is reported under the comparison that asked for
// the id.
tbs_oid_t replica_of(const SUM_Vob& vob, const char* method) {
  CoreWqStatus status(method);
  tbs_oid_t oid;
  CORE_WQ_CHECK(status, vob.replica_oid(oid));
  return oid;
}

}  // namespace

bool WebViewStateDigest::VobOrder::operator()(const SUM_Vob& a, const SUM_Vob& b) const {
  // A shortcut that spares two id lookups. Different handles with the same replica id also compare
  // as equal below, so a set keeps one entry per repository.
  if (a.handle() == b.handle()) return false;
  const tbs_oid_t x = replica_of(a, "operator<(SUM_Vob&, SUM_Vob&)");
  const tbs_oid_t y = replica_of(b, "operator<(SUM_Vob&, SUM_Vob&)");
  return tbs_oid_cmp(&x, &y) < 0;
}

bool WebViewStateDigest::VersionOrder::operator()(const SUM_Version& a, const SUM_Version& b) const {
  // The ids are read on each comparison and a failed read raises, so an insertion into checkouts_
  // can throw.
  CoreWqStatus status("operator<(SUM_VobObject&, SUM_VobObject&)");
  SUM_Oid x;
  SUM_Oid y;
  CORE_WQ_CHECK(status, a.oid(x));
  CORE_WQ_CHECK(status, b.oid(y));
  return OidOrder()(x, y);
}

bool WebViewStateDigest::OidOrder::operator()(const SUM_Oid& a, const SUM_Oid& b) const {
  const tbs_oid_t x = a.oid();
  const tbs_oid_t y = b.oid();
  return tbs_oid_cmp(&x, &y) < 0;
}

WebViewStateDigest::WebViewStateDigest(const SUM_View& view) : view_(view) {}

WebViewStateDigest::WebViewStateDigest(const SUM_View& view, const std::string& path)
    : view_(view), filter_(path) {}

WebViewStateDigest::WebViewStateDigest(const SUM_View& view, const std::set<std::string>& paths)
    : view_(view), filter_(paths) {}

WebViewStateDigest::~WebViewStateDigest() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "~WebViewStateDigest");
  // No exception may leave a destructor: the session is ended without raising.
  if (in_load_session_) {
    in_load_session_ = false;
    // vsh_ is set whenever the flag is, since begin_load_session obtains the handle first. The
    // field is read directly because vsh() can raise.
    view_ws_end_load_session(vsh_, 1);
  }
  // The handles go last: ending the session above still needs the view handle.
  if (wsh_ != nullptr) ws_free_handle(wsh_);
  if (vsh_ != nullptr) view_free_handle(vsh_);
}

// Two levels of hashing: a folder "proj/a-b" holding the file y hashes "y|FType.FILE|false|<id>\n"
// and adds the line "proj/a-b <hex>\n". The map's std::string keys compare as unsigned bytes,
// which gives the folder order of the wire format. A folder is entered in parents_ just before its
// first object, so no line stands for an empty folder.
void WebViewStateDigest::canonical_text(std::string& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "canonical_text");
  ensure_state();
  // Cleared after the gathering, so a failure leaves the caller's text as it was.
  out.clear();
  for (const auto& entry : parents_) {
    Sha256 hash;
    for (const FrozenObject& object : entry.second.objects) {
      const std::string line = object.name + "|" + state_text(object) + "\n";
      hash.update(line.data(), line.size());
    }
    Sha256::Digest digest;
    hash.finish(digest);
    out += entry.first + " " + digest.to_hex() + "\n";
  }
}

void WebViewStateDigest::compute(Sha256::Digest& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "compute");
  std::string text;
  canonical_text(text);
  Sha256 hash;
  hash.update(text.data(), text.size());
  hash.finish(out);
}

void WebViewStateDigest::frozen_objects_text(std::string& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "frozen_objects_text");
  ensure_state();
  out.clear();
  for (const auto& entry : parents_) {
    for (const FrozenObject& object : entry.second.objects) {
      // The copy-area root has the empty key; its objects are written without a leading slash.
      if (!entry.first.empty()) out += entry.first + "/";
      out += object.name + " " + state_text(object) + "\n";
    }
  }
}

void WebViewStateDigest::ensure_state() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ensure_state");
  if (fetched_) return;
  try {
    fetch_digestible_state();
  } catch (const CoreWqStatusException& e) {
    // Exceptions of the class itself, from validate_view and to_utf8, are not caught here and
    // reach the caller unchanged.
    throw Exception(e.describe());
  }
}

void WebViewStateDigest::fetch_digestible_state() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "fetch_digestible_state");
  WQW_METERED_STEP("WebViewStateDigest::fetch_digestible_state");
  // A gathering that failed may have left part of the state and its load session behind; a later one starts
  // afresh rather than count those objects twice or find its copy area busy.
  if (in_load_session_) {
    in_load_session_ = false;
    // The result is not checked: a failure to end the old session does not itself stop the new
    // gathering.
    view_ws_end_load_session(vsh_, 0);
  }
  wsos_seen_ = 0;
  parents_.clear();
  vobs_.clear();
  objects_by_oid_.clear();
  checkouts_.clear();
  vob_by_replica_.clear();
  last_directory_.clear();
  // It points into parents_, which was just emptied. Null also forces a lookup for the first
  // record, even when that lies in the root, whose directory equals the cleared last_directory_.
  last_parent_ = nullptr;
  validate_view();
  inventory_vobs();
  fetch_frozen_objects();
  // Sorting moves the objects within their vectors, so it must come before index_objects_by_oid
  // stores their addresses.
  sort_objects();
  fetch_mtypes();
  // Needs the kinds, by which it finds the links, and must precede the index: it replaces a link's
  // id by its target's, so that a checkout of the target marks the link as well.
  resolve_slinks();
  index_objects_by_oid();
  fetch_checkouts();
  print_counts();
  // Set last, so after a failure in any step the next call gathers again.
  fetched_ = true;
}

void WebViewStateDigest::validate_view() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "validate_view");
  if (view_.is_null()) throw Exception("view is null");
  if (view_.validate() == 0) throw Exception("view is invalid");
}

void WebViewStateDigest::inventory_vobs() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "inventory_vobs");
  WQW_METERED_STEP("WebViewStateDigest::inventory_vobs");
  CoreWqStatus status("WebViewStateDigest::inventory_vobs");
  SUM_VobList known;
  CORE_WQ_CHECK(status, view_.known_vobs(known));
  // The set drops duplicates. vob_of_replica adds the repositories of loaded objects, so
  // fetch_checkouts later walks the union of both.
  for (int i = 0; i < known.count(); ++i) vobs_.insert(known.at(i));
}

void WebViewStateDigest::fetch_frozen_objects() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "fetch_frozen_objects");
  WQW_METERED_STEP("WebViewStateDigest::fetch_frozen_objects");
  // If the walk raises, in_load_session_ stays set, and the destructor or the next gathering ends
  // the session.
  begin_load_session();
  CoreWqStatus status("WebViewStateDigest::fetch_frozen_objects");
  int continuation = 0;
  for (;;) {
    view_ws_wso_t* wsos = nullptr;
    int count = 0;
    CORE_WQ_CHECK(status, view_ws_get_unvisited_wsos(vsh(), &continuation, 0, 0, k_wso_batch, &wsos, &count));
    // Zero both starts the walk and marks its end, so it is tested after the call and not as a
    // loop condition.
    if (continuation == 0) break;
    // Given back however the records' walk ends.
    std::unique_ptr<view_ws_wso_t, void (*)(view_ws_wso_t*)> batch(
        wsos, [](view_ws_wso_t* records) { view_ws_free_unvisited_wsos(records, 0); });
    for (int i = 0; i < count; ++i) {
      // Counted before the filter: a view with 15 loaded names reports 15 here even when two of
      // them are in scope.
      ++wsos_seen_;
      consider_one_wso(wsos[i]);
    }
  }
  end_load_session();
}

void WebViewStateDigest::begin_load_session() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "begin_load_session");
  CoreWqStatus status("WebViewStateDigest::begin_load_session");
  const char* user = sysutl_usid_to_user(sysutl_myusid(), 2, nullptr);
  char pid[32];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
  int conflict = 0;
  CORE_WQ_CHECK(status, view_ws_begin_load_session(vsh(), VIEW_WS_SESSION_DIGEST, user != nullptr ? user : "",
                                                   pid, &conflict));
  // Set after the check, so a session that could not be opened is not ended later.
  in_load_session_ = true;
}

void WebViewStateDigest::end_load_session() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_load_session");
  CoreWqStatus status("WebViewStateDigest::end_load_session");
  // Cleared before the call, so that the destructor does not end the session a second time if this
  // call fails.
  in_load_session_ = false;
  CORE_WQ_CHECK(status, view_ws_end_load_session(vsh(), 1));
}

void WebViewStateDigest::consider_one_wso(const view_ws_wso_t& wso) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "consider_one_wso");
  CoreWqStatus status("WebViewStateDigest::consider_one_wso");
  // Either pointer may be null and is read as empty, since a std::string must not be built from
  // null.
  std::string directory = canonicalise_slashes(wso.dir != nullptr ? wso.dir : "");
  std::string leaf = wso.leaf != nullptr ? wso.leaf : "";
  if (leaf.empty()) {
    // Without a leaf the directory field holds the whole path: "proj/d" becomes "proj" and "d".
    // The copy is needed because split_leaf writes the directory while it still reads its input.
    const std::string whole = directory;
    split_leaf(whole, directory, leaf);
  }
  // The filter sees native-charset names with forward slashes. Testing it first spares names out
  // of scope the repository lookup and the conversion.
  if (!filter_.in_scope(directory, leaf)) return;
  const SUM_Vob& vob = vob_of_replica(wso.replica_oid, status);
  if (last_parent_ == nullptr || directory != last_directory_) {
    std::string key;
    to_utf8(directory, key);
    // The UTF-8 key decides order and output, while the native directory is handed on for the
    // lookup of links. Map entries do not move, so the pointer stays good as other folders are
    // added.
    last_parent_ = &find_or_add_parent(key, directory);
    last_directory_ = directory;
  }
  FrozenObject object;
  object.parent = last_parent_;
  to_utf8(leaf, object.name);
  object.vob = vob;
  object.oid = SUM_Oid(wso.oid);
  object.native_name = leaf;
  // Growth may move the objects, which is harmless here because no pointer to an object exists
  // until the walk is over.
  last_parent_->objects.push_back(std::move(object));
}

// The caller's status is used so that a failure names the caller's method. The reference points
// into vob_by_replica_ and holds until the next gathering clears that map.
const SUM_Vob& WebViewStateDigest::vob_of_replica(const tbs_oid_t& replica, CoreWqStatus& status) {
  const SUM_Oid key(replica);
  auto found = vob_by_replica_.find(key);
  if (found == vob_by_replica_.end()) {
    SUM_Vob vob;
    CORE_WQ_CHECK(status, SUM_Vob::construct_from_oid(replica, 1, vob));
    // Also covers a repository missing from the view's own list, so that its checkouts are asked
    // for too.
    vobs_.insert(vob);
    found = vob_by_replica_.emplace(key, vob).first;
  }
  return found->second;
}

FrozenObjectParent& WebViewStateDigest::find_or_add_parent(const std::string& key,
                                                           const std::string& directory) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "find_or_add_parent");
  auto found = parents_.find(key);
  if (found == parents_.end()) {
    // The entry is built in place with a null key pointer, because the key it is to point to
    // exists only once the entry is in the map.
    found = parents_
                .emplace(std::piecewise_construct, std::forward_as_tuple(key),
                         std::forward_as_tuple(nullptr, directory))
                .first;
    found->second.key = &found->first;
  }
  return found->second;
}

void WebViewStateDigest::sort_objects() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sort_objects");
  for (auto& entry : parents_) {
    // Names compare by byte, so "B" (0x42) comes before "a" (0x61), as the text format requires.
    // Equal names keep the order in which the walk delivered them.
    std::stable_sort(entry.second.objects.begin(), entry.second.objects.end(),
                     [](const FrozenObject& a, const FrozenObject& b) { return a.name < b.name; });
  }
}

// The pointers lead into the vectors of parents_ and hold as long as nothing is added, removed or
// sorted there.
std::map<SUM_Vob, std::vector<FrozenObject*>, WebViewStateDigest::VobOrder>
WebViewStateDigest::group_objects_by_vob() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "group_objects_by_vob");
  std::map<SUM_Vob, std::vector<FrozenObject*>, VobOrder> groups;
  for (auto& entry : parents_) {
    for (FrozenObject& object : entry.second.objects) groups[object.vob].push_back(&object);
  }
  return groups;
}

void WebViewStateDigest::fetch_mtypes() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "fetch_mtypes");
  WQW_METERED_STEP("WebViewStateDigest::fetch_mtypes");
  // The range-for keeps the returned map alive for the whole loop.
  for (auto& group : group_objects_by_vob()) {
    std::vector<tbs_oid_t> oids;
    oids.reserve(group.second.size());
    for (const FrozenObject* object : group.second) oids.push_back(object->oid.oid());
    std::vector<vob_dbid_t> dbids;
    Util::fetch_dbids(group.first, oids, dbids);
    std::vector<int> mtypes;
    Util::fetch_mtypes(group.first, dbids, mtypes);
    // Position ties the arrays together: oids, dbids and mtypes at i all belong to object i of the
    // group, so no step may skip or reorder an entry.
    for (size_t i = 0; i < group.second.size(); ++i) group.second[i]->mtype = mtypes[i];
  }
}

void WebViewStateDigest::Util::fetch_dbids(const SUM_Vob& vob, const std::vector<tbs_oid_t>& oids,
                                           std::vector<vob_dbid_t>& dbids) {
  WQW_Trace trace(WQW_Trace::WQRC, "WebViewStateDigest::Util", "fetch_dbids");
  CoreWqStatus status("WebViewStateDigest::Util::fetch_dbids");
  // Gives the output array its full length first, as the call writes through a raw pointer.
  dbids.assign(oids.size(), 0);
  CORE_WQ_CHECK(
      status, vob_obj_oids_to_dbids(vob.handle(), oids.data(), static_cast<int>(oids.size()), dbids.data()));
}

void WebViewStateDigest::Util::fetch_mtypes(const SUM_Vob& vob, const std::vector<vob_dbid_t>& dbids,
                                            std::vector<int>& mtypes) {
  WQW_Trace trace(WQW_Trace::WQRC, "WebViewStateDigest::Util", "fetch_mtypes");
  CoreWqStatus status("WebViewStateDigest::Util::fetch_mtypes");
  mtypes.assign(dbids.size(), 0);
  CORE_WQ_CHECK(
      status, vob_obj_get_mtypes(vob.handle(), dbids.data(), static_cast<int>(dbids.size()), mtypes.data()));
}

void WebViewStateDigest::resolve_slinks() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "resolve_slinks");
  WQW_METERED_STEP("WebViewStateDigest::resolve_slinks");
  CoreWqStatus status("WebViewStateDigest::resolve_slinks");
  for (auto& entry : parents_) {
    for (FrozenObject& object : entry.second.objects) {
      if (object.mtype != k_mtype_symlink) continue;
      const std::string& folder = entry.second.path;
      // Built from the native names, not the UTF-8 ones, and without a leading slash for the root.
      const std::string path = folder.empty() ? object.native_name : folder + "/" + object.native_name;
      ws_lookup_info_t target{};
      CORE_WQ_CHECK(status, ws_lookup_pn(wsh(), path.c_str(), 1, 1, &target));
      // The target may lie in another repository, so repository, id and kind are replaced
      // together. The object keeps its name and folder: a link "dirlink" to the directory "d" is
      // listed as "dirlink" with the state of "d".
      object.vob = vob_of_replica(target.replica_oid, status);
      object.oid = SUM_Oid(target.oid);
      object.mtype = target.mtype;
    }
  }
}

void WebViewStateDigest::index_objects_by_oid() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "index_objects_by_oid");
  for (auto& entry : parents_) {
    // One id can belong to several objects, such as a file and a link to it, hence a list for each
    // id.
    for (FrozenObject& object : entry.second.objects) objects_by_oid_[object.oid].push_back(&object);
  }
}

void WebViewStateDigest::fetch_checkouts() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "fetch_checkouts");
  WQW_METERED_STEP("WebViewStateDigest::fetch_checkouts");
  CoreWqStatus status("WebViewStateDigest::fetch_checkouts");
  std::vector<vob_ckout_rec_t> records(k_checkout_batch);
  for (const SUM_Vob& vob : vobs_) {
    SUM_Uuid uuid;
    CORE_WQ_CHECK(status, view_.uuid(uuid));
    int cursor = 0;
    for (;;) {
      int count = 0;
      CORE_WQ_CHECK(status, vob_ob_next_ckouts(vob.handle(), &uuid.uuid(), &cursor, k_checkout_batch,
                                               records.data(), &count));
      // The cursor follows the same rule as the continuation in fetch_frozen_objects: zero at the
      // start and again at the end.
      if (cursor == 0) break;
      for (int i = 0; i < count; ++i) record_one_checkout(vob.handle(), records[static_cast<size_t>(i)]);
    }
  }
}

void WebViewStateDigest::record_one_checkout(vob_vob_h_t vob, const vob_ckout_rec_t& record) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "record_one_checkout");
  CoreWqStatus status("WebViewStateDigest::record_one_checkout");
  tbs_oid_t from;
  // The match is made on the version the checkout was made from, since that is the id the object
  // had when it was loaded.
  CORE_WQ_CHECK(status, vob_obj_get_oid(vob, record.predecessor, &from));
  auto loaded = objects_by_oid_.find(SUM_Oid(from));
  if (loaded != objects_by_oid_.end()) {
    // Marks links to the version too, as resolve_slinks gave them its id.
    for (FrozenObject* object : loaded->second) object->checked_out = true;
    return;
  }
  // Loaded objects that the filter left out arrive here as well, because they are not in the
  // index; the scope test below then drops them.
  SUM_Version version;
  CORE_WQ_CHECK(status, SUM_Version::convert(SUM_VobObject(vob, record.version), version));
  const std::string path = gpath_version(version);
  if (!path.empty() && filter_.path_in_scope(path)) checkouts_.insert(version);
}

std::string WebViewStateDigest::gpath_version(const SUM_Version& version) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "gpath_version");
  CoreWqStatus status("WebViewStateDigest::gpath_version");
  SUM_Element element;
  CORE_WQ_CHECK(status, version.element(element));
  SUM_String tag;
  CORE_WQ_CHECK(status, view_.tag(tag, 0));
  char path[1024];
  CORE_WQ_CHECK(status, vob_obj_to_pname_flags(element.vob(), element.dbid(), tag.string(), 0, k_pname_flags,
                                               sizeof path, path));
  tbs_strip_ver_ext_chars(path);
  // A path that still carries a version suffix is no plain path in the view; the empty result
  // makes record_one_checkout leave the version out.
  if (tbs_pname_contains_version_suffix(path)) return std::string();
  SUM_String root;
  CORE_WQ_CHECK(status, view_.view_root(root));
  const std::string slashed = canonicalise_slashes(path);
  // Skips the root and the slash after it: with root "/x/views/v" (10 characters) the path
  // "/x/views/v/proj/u/f" is cut at 11 and gives "proj/u/f". A path no longer than that gives an
  // empty string.
  const size_t skip = root.length() + 1;
  return slashed.size() > skip ? slashed.substr(skip) : std::string();
}

void WebViewStateDigest::print_counts() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "print_counts");
  size_t objects = 0;
  for (const auto& entry : parents_) objects += entry.second.objects.size();
  // The fixed text takes 29 characters and three int values at most 33, so the line fits.
  char line[128];
  std::snprintf(line, sizeof line, "wsos: %d; parents: %d; objects: %d\n", wsos_seen_,
                static_cast<int>(parents_.size()), static_cast<int>(objects));
  wqw_write_stdout_line(line);
}

// Opened once and shared by the session and the walk; a gathering after a failure uses the same
// handle again.
view_handle_t WebViewStateDigest::vsh() {
  if (vsh_ == nullptr) {
    CoreWqStatus status("WebViewStateDigest::vsh");
    CORE_WQ_CHECK(status, view_.handle(&vsh_));
  }
  return vsh_;
}

// Opened for the first symbolic link, so a copy area without links does not need it.
ws_handle_t WebViewStateDigest::wsh() {
  if (wsh_ == nullptr) {
    CoreWqStatus status("WebViewStateDigest::wsh");
    SUM_String root;
    CORE_WQ_CHECK(status, view_.view_root(root));
    CORE_WQ_CHECK(status, ws_get_handle(root.string(), 0, &wsh_));
  }
  return wsh_;
}

std::string WebViewStateDigest::canonicalise_slashes(const std::string& text) {
  CoreWqStatus status("WebViewStateDigest::canonicalise_slashes");
  std::string out(text.size(), '\0');
  // One character replaces one, so the length stays the same; the extra byte is the terminating
  // null, which falls on the string's own.
  CORE_WQ_CHECK(status, strutl_xlate_pname_sep(text.c_str(), "\\", '/', &out[0], out.size() + 1, nullptr));
  return out;
}

void WebViewStateDigest::split_leaf(const std::string& text, std::string& directory, std::string& leaf) {
  // Either kind of slash separates. A text without one is all leaf, and "/f" gives an empty
  // directory and the leaf "f".
  const size_t cut = text.find_last_of("/\\");
  if (cut == std::string::npos) {
    directory.clear();
    leaf = text;
  } else {
    directory = text.substr(0, cut);
    leaf = text.substr(cut + 1);
  }
}

void WebViewStateDigest::to_utf8(const std::string& text, std::string& out) {
  char* converted = nullptr;
  size_t length = 0;
  size_t error_offset = 0;
  const int result =
      i18n_iconv_easy_ex(i18n_charset_open_special(I18N_CHARSET_NATIVE), text.data(), text.size(),
                         &error_offset, i18n_charset_open_special(I18N_CHARSET_UTF8), &converted, &length);
  // Takes over the buffer before the result is examined, so the exception below does not leak it.
  std::unique_ptr<char, void (*)(char*)> buffer(converted, i18n_iconv_free);
  if (result == 0) {
    out.assign(converted != nullptr ? converted : "", converted != nullptr ? length : 0);
  } else if (result >= I18N_ERR_NO_MEMORY && result <= I18N_ERR_BAD_INPUT) {
    throw Exception("UTF-8 conversion failed\n");
  }
}

// Shared by both texts, so a client can rebuild the object lines of the digest from the
// frozen-objects text.
std::string WebViewStateDigest::state_text(const FrozenObject& object) {
  SUM_String oid;
  object.oid.dstring(oid);
  return std::string(object.mtype == k_mtype_dir_version ? "FType.DIRECTORY" : "FType.FILE") + "|" +
         (object.checked_out ? "true" : "false") + "|" + oid.string();
}
