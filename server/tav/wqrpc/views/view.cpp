/*
 * Works on one view through the version-control libraries: finds its root, turns client paths into
 * handles and handles into paths, and lists directories. A client path passes checked_join(),
 * which ties it to root(), then the library's resolver, and comes out as an FsoHandle. Listings
 * share one loop, apply(), which passes each accepted entry to the accumulate() of a subclass that
 * collects names or handles. The root and wsh_ are obtained on first use and kept in the View,
 * while server handles are taken for each operation.
 */
#include "server/tav/wqrpc/views/view.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/tbs_view.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace WqRpc {

namespace {

// Size of the path buffers with their terminating NUL, so the longest path that fits has 1023
// bytes.
constexpr size_t kPathLimit = 1024;
constexpr size_t kDirectoryBuffer = 65536;

// The record layout of a directory entry of the view library.
constexpr size_t kEntryFlags = 8;
constexpr size_t kEntryKind = 32;
constexpr size_t kEntryVersion = 36;
constexpr uint32_t kEntryCheckedOut = 0x20;
constexpr size_t kEntryNameLength = 56;
constexpr size_t kEntryName = 58;
// The 58 bytes before the name, one for its NUL and three for rounding the record up to a multiple
// of four.
constexpr size_t kEntryOverhead = 62;

char separator() { return static_cast<char>(native_separator()); }

Kesh::UString text_of(const SUM_String& text) { return ustring_from_native(text.string()); }

Kesh::UMessage message(int index, const Kesh::UString& a1) {
  return Kesh::UMessage(wqrpc_catalogue, index, Kesh::UMessage::Arg(a1));
}

// Statuses that resolve_path() reports as "not in view"; any other failure is reported under the
// name of the call that failed. lookup_name() tests its own, shorter list.
bool is_library_not_found(int status) { return status == 1002 || status == 1003 || status == 1052; }

// The segments of a path between its separators, empty ones included.
std::vector<std::string> segments_of(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (true) {
    const size_t end = path.find_first_of("/\\", start);
    segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return segments;
    start = end + 1;
  }
}

// Whether a client path may be joined to a root: relative, no drive, and before its version extension no ".."
// and no empty segment; the extension ("^^/trunk/3", which starts with a separator) holds no ".." either.
bool joinable(const std::string& path) {
  const size_t ext = path.find(TBS_VERSION_EXT);
  const std::string base = ext == std::string::npos ? path : path.substr(0, ext);
  if (base.empty() || base[0] == '/' || base[0] == '\\') return false;
  if (base.size() >= 2 && std::isalpha(static_cast<unsigned char>(base[0])) && base[1] == ':') return false;
  // "a//b" splits into "a", "" and "b" and is refused for the empty segment, as is "dir/" for its
  // trailing one. A "." segment passes.
  for (const std::string& segment : segments_of(base)) {
    if (segment.empty() || segment == "..") return false;
  }
  if (ext == std::string::npos) return true;
  // Skipping the two characters of the marker leaves "/trunk/3", whose first segment is empty, so
  // empty segments have to be allowed here.
  for (const std::string& segment : segments_of(path.substr(ext + 2))) {
    if (segment == "..") return false;
  }
  return true;
}

// The part of a path before its version extension.
std::string without_extension(const std::string& path) {
  const size_t ext = path.find(TBS_VERSION_EXT);
  return ext == std::string::npos ? path : path.substr(0, ext);
}

}  // namespace

// Owns a server handle for the length of one operation. When the constructor raises, the
// destructor does not run, so only a handle that was obtained is freed. The value from get() must
// not outlive this object.
class View::ServerHandle {
 public:
  explicit ServerHandle(View& view) {
    WqStatus status("View::vsh");
    status.status = view.view_.handle(&handle_);
    if (status.status != 0) {
      status.raise(__FILE__, __LINE__, message(MSG_NO_VIEW_HANDLE, text_of(view.name())));
    }
  }
  ~ServerHandle() { view_free_handle(handle_); }
  ServerHandle(const ServerHandle&) = delete;
  ServerHandle& operator=(const ServerHandle&) = delete;
  view_handle_t get() const { return handle_; }

 private:
  view_handle_t handle_ = nullptr;
};

View::View(const ViewName& name) {
  WqStatus status("View::View");
  SUM_View view;
  if (!name.has_uuid()) {
    const SUM_String& tag = name.tag();
    // A tag whose code-page form the libraries' buffers cannot hold names no view.
    status.status = tag.length() >= kPathLimit ? 1002 : SUM_View::construct_from_tag(tag.string(), view);
  } else {
    status.status = SUM_View::construct_from_uuid(name.uuid(), view);
  }
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  init(view);
}

View::View(const SUM_View& view) { init(view); }

View::~View() {
  if (wsh_ != nullptr) {
    ws_free_handle(wsh_);
    wsh_ = nullptr;
  }
}

// Clears wsh_ without freeing it, so it may only run on a View that holds no such handle yet, as
// in the constructors. The tag is read before view_ is set; root() needs it later for a dynamic
// view.
void View::init(const SUM_View& view) {
  WqStatus status("View::init");
  tag_ = SUM_String();
  root_ = SUM_String();
  status.status = view.tag(tag_);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  view_ = view;
  wsh_ = nullptr;
}

SUM_Uuid View::uuid() {
  WqStatus status("View::uuid");
  SUM_Uuid uuid;
  status.status = view_.uuid(uuid);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return uuid;
}

// The status of any_name is not looked at: the name serves as text in error messages, where a
// second failure should not take the place of the first.
SUM_String View::name() {
  SUM_String name;
  view_.any_name(name);
  return name;
}

bool View::is_dynamic() {
  WqStatus status("View::is_dynamic");
  bool snapshot = false;
  status.status = view_.is_snapshot(&snapshot);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return !snapshot;
}

void View::ensure_zvfs_running() {
  WqStatus status("View::ensure_zvfs_running");
  int flags = 0;
  tbs_zvfs_ws_flags(&flags);
  if ((flags & TBS_ZVFS_NOT_RUNNING) != 0) {
    status.raise(__FILE__, __LINE__, message(MSG_DYNAMIC_VIEW_NO_ZVFS, text_of(name())));
  }
}

// A snapshot view's root comes straight from the library. For a dynamic view the path is computed
// and then checked on disk; if no directory is there, the view is started and the check made once
// more. The loop thus runs at most twice, and a second miss raises. Callers should expect that
// asking for the root can start a view.
const SUM_String& View::root() {
  if (root_.length() != 0) return root_;
  WqStatus status("View::root");
  if (!is_dynamic()) {
    status.status = view_.view_root(root_);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    return root_;
  }
  ensure_zvfs_running();
  bool started = false;
  while (true) {
    char path[kPathLimit];
    status.status = tbs_view_root(tag_.string(), sizeof path, path);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    fileutl_stat_t st;
    // A path that can be examined but has a link count of zero, or is not a directory, counts as
    // not started.
    if (fileutl_stat(path, 1, &st) == 0 && st.nlink != 0 && st.type == FILEUTL_TYPE_DIRECTORY) {
      root_ = SUM_String(path);
      return root_;
    }
    if (started) status.raise(__FILE__, __LINE__, message(MSG_DYNAMIC_VIEW_NOT_STARTED, text_of(name())));
    status.status = view_.start();
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    started = true;
  }
}

ws_handle_t View::wsh() {
  if (wsh_ != nullptr) return wsh_;
  WqStatus status("View::wsh");
  status.status = ws_get_handle(root().string(), 0, &wsh_);
  if (status.status != 0) {
    // Back to null, so that the destructor does not free a handle that was never obtained and the
    // next call tries again.
    wsh_ = nullptr;
    status.raise(__FILE__, __LINE__);
  }
  return wsh_;
}

SUM_String View::vob_relative_path(FsoHandle& handle) {
  WqStatus status("View::vob_relative_path");
  ServerHandle vsh(*this);
  view_fhandle_s resident = handle.resident().library_handle();
  // The library fills two buffers; only the first is used, and the second is dropped.
  char path[kPathLimit];
  char extended[kPathLimit];
  status.status = view_gpath(vsh.get(), &resident, 1, sizeof path, path, sizeof extended, extended);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return SUM_String(path);
}

// Joins the repository's tag, less its first character, to the object's path inside the
// repository. With "/" as separator, the tag "/vobs/src" and the path "/lib/a.c" give
// "vobs/src/lib/a.c". Nothing is put between the two, so the path has to bring its own leading
// separator; only the tag's separators are converted.
SUM_String View::view_relative_path(FsoHandle& handle) {
  WqStatus status("View::view_relative_path");
  SUM_String vob_path = vob_relative_path(handle);
  SUM_VobObject object;
  handle.resident().vob_object(object);
  SUM_Vob vob;
  SUM_String tag;
  status.status = SUM_Vob::construct_from_handle(object.vob(), vob);
  if (status.status == 0) status.status = vob.tag(tag);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  std::string path = tag.length() > 0 ? std::string(tag.string() + 1) : std::string();
  for (char& c : path) {
    if (c == '/' || c == '\\') c = separator();
  }
  path += vob_path.string();
  SUM_String result;
  result.assign(path);
  return result;
}

void View::raise_not_found(const Kesh::UString& path) {
  WqStatus status("View::resolve_path");
  status.status = 1002;
  status.raise(__FILE__, __LINE__,
               Kesh::UMessage(wqrpc_catalogue, MSG_OBJECT_NOT_IN_VIEW, Kesh::UMessage::Arg(path),
                              Kesh::UMessage::Arg(text_of(name()))));
}

// Returns the full path, or an empty string when the path is refused; the caller must test for
// that. resolve_path() turns each refusal into the same "not in view" error as a missing object.
std::string View::checked_join(const char* path) {
  const std::string relative = path;
  if (!joinable(relative)) return std::string();
  const std::string full = std::string(root().string()) + separator() + relative;
  if (full.size() >= kPathLimit) return std::string();
  // The version extension is no part of the path on disk, so the check is made on what comes
  // before it.
  if (vcstore::path_leaves_copy_area(without_extension(full), root().string())) return std::string();
  return full;
}

// Resolves a client path to a handle. With `follow_links`, a symbolic link is replaced by its
// target where that can be resolved inside the view, and otherwise the handle describes the link
// itself. `link_text` may be null; if given, it must hold kPathLimit bytes. It is emptied first
// and filled only when a link is followed, even if the handle then describes the target. `handle`
// is assigned only on success.
void View::resolve_path(const char* path, bool follow_links, FsoHandle& handle, char* link_text) {
  WqStatus status("View::resolve_path");
  if (link_text != nullptr) link_text[0] = '\0';
  if (path == nullptr || path[0] == '\0') {
    TavRpc::InternalErrorException::raise(L"illegal null arg to View::resolve_path");
  }
  // Taken from the path the client sent, so it keeps describing that path when a link's target
  // takes over below.
  const int version_path = tbs_pname_contains_version_suffix(path);
  const std::string full = checked_join(path);
  if (full.empty()) raise_not_found(ustring_from_native(path));

  // Names the library call made last, so that a failure reported at the end is put down to the
  // right one.
  const char* call = "cmd_resolve_obj_long";
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  vob_dbid_t element = 0;
  int mtype = 0;
  status.status = cmd_resolve_obj_long(full.c_str(), 1, 0, &vob, &dbid, &element, &mtype, 0, nullptr);
  if (status.status == 0 && mtype == 7 && follow_links) {
    call = "vob_slink_get_text";
    char text[kPathLimit];
    status.status = vob_slink_get_text(vob, dbid, sizeof text, text);
    if (status.status != 0)
      raise_call_failure(status.method_name(), status.status, &status.redirector(), call);
    if (link_text != nullptr) std::memcpy(link_text, text, std::strlen(text) + 1);
    // The link's target replaces the link when it can be looked up inside the view; else the link stays.
    char target[kPathLimit];
    // The target is resolved into separate variables, and all four are taken over together after
    // the last check has passed. A dangling link, or one that leads outside the view, therefore
    // leaves the link's own ids untouched and raises nothing.
    vob_vob_h_t target_vob = nullptr;
    vob_vob_h_t resolved_vob = nullptr;
    vob_dbid_t resolved_dbid = 0;
    vob_dbid_t resolved_element = 0;
    int resolved_mtype = 0;
    if (cmd_utl_lookup_slink(full.c_str(), &target_vob, nullptr, nullptr, nullptr, sizeof target, target) ==
            0 &&
        !vcstore::path_leaves_copy_area(target, root().string()) &&
        cmd_resolve_obj_long(target, 1, 0, &resolved_vob, &resolved_dbid, &resolved_element, &resolved_mtype,
                             0, nullptr) == 0) {
      vob = resolved_vob;
      dbid = resolved_dbid;
      element = resolved_element;
      mtype = resolved_mtype;
    }
    status.status = 0;
  }
  SUM_Vob sum_vob;
  if (status.status == 0) {
    call = "SUM_Vob::construct_from_handle";
    status.status = SUM_Vob::construct_from_handle(vob, sum_vob);
  }
  if (status.status == 0) {
    handle = FsoHandle(view_, ViewFsoHandle(sum_vob, static_cast<uint32_t>(dbid),
                                            static_cast<uint32_t>(element), version_path));
    return;
  }
  if (is_library_not_found(status.status)) {
    status.raise(
        __FILE__, __LINE__,
        Kesh::UMessage(wqrpc_catalogue, MSG_OBJECT_NOT_IN_VIEW,
                       Kesh::UMessage::Arg(ustring_from_native(path)), Kesh::UMessage::Arg(text_of(name()))));
  }
  raise_call_failure(status.method_name(), status.status, &status.redirector(), call);
}

// Looks up one name in a directory by the directory's handle, without building a path. `out` is
// written only on success; each failure raises, and the accumulators below rely on that to skip an
// entry.
void View::lookup_name(FsoHandle& directory, const char* name, ViewFsoHandle& out) {
  WqStatus status("View::lookup_name");
  ServerHandle vsh(*this);
  view_fhandle_s dir = directory.resident().library_handle();
  view_fhandle_s found;
  std::memset(&found, 0, sizeof found);
  char text[256];
  status.status = view_clnt_cache_name_lookup_ext(vsh.get(), &dir, name, &found, sizeof text, text, nullptr);
  if (status.status == 0) {
    out.assign_library_handle(found);
    return;
  }
  if (status.status == 1002 || status.status == 1052) {
    // The message shows the name below the directory's own path. Finding that path can itself
    // raise; the exception is swallowed and the bare name used, so that the caller still gets the
    // "not in view" error.
    std::string where;
    try {
      where = directory.view_relative_path().string();
    } catch (const Kesh::TAVException&) {
      where.clear();
    }
    if (!where.empty()) where += separator();
    where += name;
    status.raise(__FILE__, __LINE__,
                 Kesh::UMessage(wqrpc_catalogue, MSG_OBJECT_NOT_IN_VIEW,
                                Kesh::UMessage::Arg(ustring_from_native(where.c_str())),
                                Kesh::UMessage::Arg(text_of(this->name()))));
  }
  status.raise(__FILE__, __LINE__);
}

// Directory reading

View::AbstractViewDirentAccumulator::AbstractViewDirentAccumulator(View& view, FsoHandle& directory)
    : view_(view), view_uuid_(view.uuid()), directory_(directory) {}

View::AbstractViewDirentAccumulator::~AbstractViewDirentAccumulator() = default;

// Reads the directory a buffer at a time, each read starting at the position the last one
// returned, and calls accumulate() for the entries it accepts. Anything but a directory yields no
// entries and no error. An exception from accumulate() ends the walk, with the buffer and the
// server handle released on the way out.
void View::AbstractViewDirentAccumulator::apply() {
  WqStatus status("AbstractViewDirentAccumulator::apply");
  SUM_ImsgRedirector redirector;
  if (directory_.fso_type() != FSO_DIRECTORY) return;
  ServerHandle vsh(view_);
  view_fhandle_s dir = directory_.resident().library_handle();
  std::unique_ptr<char[]> buffer(new char[kDirectoryBuffer]);
  long position = 0;
  int end = 0;
  while (!end) {
    size_t filled = 0;
    long next = 0;
    status.status = view_readdir_ext(vsh.get(), &dir, position, "", 2, kDirectoryBuffer, &next, &filled, &end,
                                     buffer.get());
    if (status.status != 0) {
      raise_call_failure(status.method_name(), status.status, &redirector,
                         "AbstractViewDirentAccumulator::apply");
    }
    // Keeps the walk inside the buffer, whatever count the library returns.
    if (filled > kDirectoryBuffer) filled = kDirectoryBuffer;
    // Records follow one another; a record that would reach past the filled bytes ends the walk.
    size_t at = 0;
    while (at + kEntryOverhead <= filled) {
      // The buffer is plain bytes, so fields are copied out rather than read through a cast
      // pointer; they are taken in the host's byte order.
      uint16_t name_length = 0;
      std::memcpy(&name_length, buffer.get() + at + kEntryNameLength, sizeof name_length);
      // For a name of 5 bytes, (5 + 62) rounded down to a multiple of four is 64: the name fills
      // bytes 58 to 62 and its NUL byte 63.
      const size_t length = (static_cast<size_t>(name_length) + kEntryOverhead) & ~static_cast<size_t>(3);
      // The NUL must lie within the filled bytes, since the name is used as a C string from here
      // on.
      if (at + kEntryName + name_length >= filled || buffer[at + kEntryName + name_length] != '\0') break;
      int32_t kind = 0;
      uint32_t flags = 0;
      uint32_t version[4] = {};
      std::memcpy(&kind, buffer.get() + at + kEntryKind, sizeof kind);
      std::memcpy(&flags, buffer.get() + at + kEntryFlags, sizeof flags);
      std::memcpy(version, buffer.get() + at + kEntryVersion, sizeof version);
      const char* entry_name = buffer.get() + at + kEntryName;
      const bool dots = std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0;
      // Bit 0x20 of the flags marks a name checked out in the view, which the view shows like any other.
      const bool has_version = (version[0] | version[1] | version[2] | version[3]) != 0;
      // "." and ".." and entries of other kinds are dropped for all listings. An entry without a
      // version and without the checked-out bit is still passed on, with `shown` false, and the
      // subclass decides. Its name points into the buffer and is good only during the call, so
      // accumulate() must copy it.
      if (!dots && (kind == 2 || kind == 5 || kind == 7)) {
        accumulate(Entry{entry_name, kind, kind == 7 || has_version || (flags & kEntryCheckedOut) != 0});
      }
      at += length;
    }
    // A position that does not advance would read the same entries forever, so the walk ends with
    // what it has gathered.
    if (next <= position && !end) break;
    position = next;
  }
}

namespace {

// Takes every entry passed on, the ones not shown included.
class AccumulateDirectoryNames : public View::AbstractViewDirentAccumulator {
 public:
  AccumulateDirectoryNames(View& view, FsoHandle& directory, std::vector<SUM_String>& names)
      : AbstractViewDirentAccumulator(view, directory), names_(names) {}
  void accumulate(const Entry& entry) override { names_.push_back(SUM_String(entry.name)); }

 private:
  std::vector<SUM_String>& names_;
};

class AccumulateDirectoryMap : public View::AbstractViewDirentAccumulator {
 public:
  AccumulateDirectoryMap(View& view, FsoHandle& directory, View::ChildMap& map)
      : AbstractViewDirentAccumulator(view, directory), map_(map) {}
  void accumulate(const Entry& entry) override {
    ViewFsoHandle resident;
    // An entry whose lookup fails is left out, so one bad name does not fail the whole listing.
    try {
      view_.lookup_name(directory_, entry.name, resident);
    } catch (const Kesh::TAVException&) {
      return;
    }
    // Built from the uuid rather than the open view, so each handle opens the view only if it is
    // asked for it. A name met twice keeps the later handle.
    map_[SUM_String(entry.name)] = FsoHandle(view_uuid_, resident);
  }

 private:
  View::ChildMap& map_;
};

class AccumulateDirectoryChildList : public View::AbstractViewDirentAccumulator {
 public:
  AccumulateDirectoryChildList(View& view, FsoHandle& directory, std::vector<FsoHandle>& list)
      : AbstractViewDirentAccumulator(view, directory), list_(list) {}
  void accumulate(const Entry& entry) override {
    ViewFsoHandle resident;
    try {
      view_.lookup_name(directory_, entry.name, resident);
    } catch (const Kesh::TAVException&) {
      return;
    }
    list_.push_back(FsoHandle(view_uuid_, resident));
  }

 private:
  std::vector<FsoHandle>& list_;
};

}  // namespace

namespace {

// Leaves out names that have neither a version nor a checkout in the view, unless they are of kind
// 7.
class AccumulateShownNames : public View::AbstractViewDirentAccumulator {
 public:
  AccumulateShownNames(View& view, FsoHandle& directory, std::vector<SUM_String>& names)
      : AbstractViewDirentAccumulator(view, directory), names_(names) {}
  void accumulate(const Entry& entry) override {
    if (entry.shown) names_.push_back(SUM_String(entry.name));
  }

 private:
  std::vector<SUM_String>& names_;
};

}  // namespace

// Gives the shown names sorted and without duplicates. Sorting and removal cover the whole vector,
// including names the caller had already put in it.
void View::child_names(FsoHandle& directory, std::vector<SUM_String>& names) {
  AccumulateShownNames accumulator(*this, directory, names);
  accumulator.apply();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

void View::child_map(FsoHandle& directory, ChildMap& map) {
  AccumulateDirectoryMap accumulator(*this, directory, map);
  accumulator.apply();
}

// Keeps the order in which the directory was read and does one lookup for each entry.
void View::child_list(FsoHandle& directory, std::vector<FsoHandle>& list) {
  AccumulateDirectoryChildList accumulator(*this, directory, list);
  accumulator.apply();
}

// Unlike child_names(), appends the names as they are read, neither sorted nor stripped of
// duplicates, and includes those not shown.
void View::child_name_list(FsoHandle& directory, std::vector<SUM_String>& names) {
  AccumulateDirectoryNames accumulator(*this, directory, names);
  accumulator.apply();
}

// The handle's path methods ask its view; they live here so that the handle need not know the view.

const SUM_String& FsoHandle::view_relative_path() {
  // An empty path means "not computed yet". The View made here lasts only for this call; what is
  // kept is the path, in the handle.
  if (relative_path_.length() == 0) {
    View view(this->view());
    relative_path_ = view.view_relative_path(*this);
  }
  return relative_path_;
}

void FsoHandle::pathname(SUM_String& out) {
  // A new View has no root yet, so each call finds it again and, for a dynamic view, may start the
  // view. `out` is assigned last and keeps its old value if a step before raises.
  View view(this->view());
  SUM_String path = view.root();
  const char separator[2] = {static_cast<char>(native_separator()), '\0'};
  path.append(separator);
  path.append(view_relative_path().string());
  out = path;
}

}  // namespace WqRpc
