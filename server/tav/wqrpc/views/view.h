// The server's access object for one view, for one call: opens the view by name or uuid, knows whether it is
// dynamic, finds its root (starting a dynamic view when it must), resolves paths and single names to
// handles, gives the view-relative path of an object and reads directories.
//
// Paths from clients are joined to the root through one checked join: a path that is absolute, starts with
// a drive ("C:"), holds a ".." segment or an empty segment, or leads out of the view's root through a
// symbolic link names nothing in the view (program message 23, status 1002), and so does a path whose joined
// form does not fit 1023 bytes. No library call sees such a path.
//
// Failures: a view that cannot be opened raises its library status (1002: reason 53); a dynamic view that
// cannot start, program messages 24 and 25; no view server handle, 29; a path or name not found, 23; any
// other library failure is raised through the operation's status record.
#ifndef WQRPC_VIEWS_VIEW_H
#define WQRPC_VIEWS_VIEW_H

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/ws.h"
#include "server/tav/wqrpc/views/fso_handle.h"
#include "server/tav/wqrpc/views/view_name.h"

#include <map>
#include <vector>

namespace WqRpc {

class View {
 public:
  // Reads directories: `apply` hands every entry of a directory that passes to `accumulate`. The accumulator
  // takes the view's uuid when it is made.
  class AbstractViewDirentAccumulator {
   public:
    // One entry of the view library: its name and kind (2 directory, 5 file, 7 symbolic link), and whether
    // the view shows something there (a symbolic link, a version the copy area has loaded, or the view's
    // checkout): the entries a look-up of the name would find.
    struct Entry {
      const char* name;
      int kind;
      bool shown;
    };

    AbstractViewDirentAccumulator(View& view, FsoHandle& directory);
    virtual ~AbstractViewDirentAccumulator();
    // Reads nothing unless the directory's kind is FSO_DIRECTORY; leaves out ".", ".." and entries of kinds
    // other than 2, 5 and 7. A name checked out in the view (flagged 0x20) is read like any other.
    void apply();
    virtual void accumulate(const Entry& entry) = 0;

   protected:
    View& view_;
    SUM_Uuid view_uuid_;
    FsoHandle& directory_;
  };

  explicit View(const ViewName& name);
  explicit View(const SUM_View& view);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const SUM_View& sum_view() const { return view_; }
  const SUM_String& tag() const { return tag_; }
  SUM_Uuid uuid();
  // The view's name for messages: its tag, or its uuid's text.
  SUM_String name();
  bool is_dynamic();
  void ensure_zvfs_running();
  // The root folder, computed on first use and kept. A dynamic view is started at most once per object.
  const SUM_String& root();
  // The copy area of the view's root, opened on first use and released with the object.
  ws_handle_t wsh();

  // The object's path within its repository, as the view server gives it ("/src/hello.c").
  SUM_String vob_relative_path(FsoHandle& handle);
  // The repository's tag without its leading separator, then the repository-relative path.
  SUM_String view_relative_path(FsoHandle& handle);

  // Resolves `path` (server code page, below the view's root) into `handle`. With `follow_links`, a symbolic
  // link's text is copied into `link_text` (1024 bytes) and the handle names the link's target, or the link
  // when the target cannot be looked up. `link_text` is emptied first.
  void resolve_path(const char* path, bool follow_links, FsoHandle& handle, char* link_text);
  // Looks `name` up in the directory through the view server's name cache.
  void lookup_name(FsoHandle& directory, const char* name, ViewFsoHandle& out);

  typedef std::map<SUM_String, FsoHandle> ChildMap;
  // The entries of a directory that can be looked up, by name; entries that cannot are left out.
  void child_map(FsoHandle& directory, ChildMap& map);
  void child_list(FsoHandle& directory, std::vector<FsoHandle>& list);
  void child_name_list(FsoHandle& directory, std::vector<SUM_String>& names);
  // The names of the entries the view shows, in name order: the names child_map holds, read from the
  // directory alone instead of looking each one up.
  void child_names(FsoHandle& directory, std::vector<SUM_String>& names);

  // Raises "object not found in view" (message 23, status 1002) for a path as the client gave it.
  [[noreturn]] void raise_not_found(const Kesh::UString& path);

 private:
  // A view server handle for one library call; never kept.
  class ServerHandle;

  void init(const SUM_View& view);
  // `path` joined to the root, or empty when the join is refused.
  std::string checked_join(const char* path);

  SUM_View view_;
  SUM_String tag_;
  SUM_String root_;
  ws_handle_t wsh_ = nullptr;
};

}  // namespace WqRpc

#endif
