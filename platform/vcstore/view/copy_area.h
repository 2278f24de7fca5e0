// The copy-area metadata as the view commands make and remove it (the ws_ calls read and change it).
#ifndef VCSTORE_COPY_AREA_H
#define VCSTORE_COPY_AREA_H

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vcstore {

// The metadata folder's name inside a copy-area root.
extern const char* const kAreaFolder;

// Makes the root (0775, parents too) when missing and its metadata for the view uuid; 1072 (VcsError) when
// the root already holds a copy area or is not a real folder.
void create_copy_area(const std::string& root, const std::string& view_uuid);
// The root of the copy area holding `path` (absolute, "/"), found by walking up its names without
// following links; with `root_only` the path itself must be the root. Empty when there is none.
std::string find_copy_area_root(const std::string& path, bool root_only);
// Removes the copy area whose root is `root` and everything in it, after checking that its metadata names
// the view (no link is followed).
void remove_copy_area(const std::string& root, const std::string& view_uuid);
// Removes the copy area at `root` and everything in it, its metadata last: a process that ends part way
// leaves a root that is still known as the view's copy area, so that its removal can be finished. The
// error of the first entry that could not be removed is kept in `ec`; no link is followed.
void remove_area_tree(const std::string& root, std::error_code& ec);
// The uuid of the view the copy area at `root` names; empty when its metadata names none or cannot be read
// (a copy area whose making stopped early).
std::string copy_area_view_uuid(const std::string& root);

}  // namespace vcstore

struct ws_handle_s;
namespace storecommon {
class SqliteDb;
}

struct ws_load_observer_s;
struct view_handle_s;

namespace vcstore {

struct ViewRecord;

// The metadata of an open copy area (scopes, loaded objects); VcsError 1072 for a handle that is not open.
storecommon::SqliteDb& ws_area_db(ws_handle_s* handle);
// The uuid of the view a copy area's metadata names (empty for none).
std::string area_view_uuid(storecommon::SqliteDb& area);
// The same connection, for a holder that may outlive the handle.
std::shared_ptr<storecommon::SqliteDb> ws_area_connection(ws_handle_s* handle);
// The registry's record of the area's view as it stands now (its config spec may change while the area is
// open; ws_get_handle opens an area only when the registry names its root as the storage of the view its
// metadata names).
const ViewRecord& ws_area_view(ws_handle_s* handle);
// Takes the open area for a change of its view: VcsError 1006 unless the identity in force may change that
// view (view_change.h). Every call that changes a copy area, its metadata or its view's checkouts passes here
// (or through open_area_path for a change) before anything changes.
void ws_area_for_change(ws_handle_s* handle);

// What a copy-area handle keeps for its synchronising walks (ws_load.h).
struct AreaSync {
  ws_load_observer_s* observer = nullptr;
  uint32_t preferences = 0;
  int ptime = 1;
  // The view-server handle handed out for the area (ws_get_view_handle), released with the handle.
  std::unique_ptr<view_handle_s, void (*)(view_handle_s*)> view{nullptr, nullptr};
};
// VcsError 1072 for a handle that is not open.
AreaSync& ws_area_sync(ws_handle_s* handle);
// The root of an open copy area ("/" separators).
const std::string& ws_area_root(ws_handle_s* handle);
// The copy area's load scopes: those of its view's config spec (config_spec_load_scopes), VcsError 1002 when
// the view is gone.
std::vector<std::string> area_load_scopes(ws_handle_s* handle);
// Writes the scopes as the load rules of the copy area's view (config_spec_with_load_rules), as its owner or
// an administrator.
void set_area_load_scopes(ws_handle_s* handle, const std::vector<std::string>& scopes, bool replace);

// A note of an operation of this process in the copy area's record (a move, an element being made): while
// the operation runs, opening the area (which the operation's own steps may do) leaves the note alone; once
// the object goes, a note still there is one the operation left behind, and the next opening settles it.
//
// Every note is held from the moment it is made (each maker holds it at once, before anything can open the
// area again), so that a note of this process an opening finds unheld is one left behind.
class HeldAreaNote {
 public:
  HeldAreaNote(const std::string& root, const char* table, long long note);
  ~HeldAreaNote();
  HeldAreaNote(const HeldAreaNote&) = delete;
  HeldAreaNote& operator=(const HeldAreaNote&) = delete;

  // The notes of that table of the area at `root` that operations of this process hold, in one look (a
  // settling reads every note of a table, up to a batch's hundreds): the ids, ascending.
  class Held {
   public:
    Held(const std::string& root, const char* table);
    bool count(long long note) const;

   private:
    std::vector<long long> notes_;
  };
  // Changes whenever a hold ends: a note it held may stay behind, as one to settle (a placement that failed
  // after its change landed), so that an area found settled before is not settled any more.
  static unsigned long long releases();

 private:
  std::string key_;
  long long note_;
};

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_H
