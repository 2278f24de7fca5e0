// The facade through which the web operations and the version-control server reach the version-control
// libraries. Every method follows one set of rules:
//   - it opens a trace scope ("WQRC", "WQW_WQase", its name) closed on every way out;
//   - it stores each library result in its WCM_Status& and goes on only while the status is ok (0 or 1033),
//     so the first failing step ends it; after a failing step it appends one "wqw_lib" text (by 0-based
//     index), or text 49 naming the library call that failed;
//   - every text or array it hands back comes from the request's pool and lives until the pool goes;
//   - list results are set to NULL and 0 first and receive the finished list only when it is complete;
//   - a method named "..._rpc" answers a whole web request through a WQW_RpcResponse of its own, whose end
//     writes the "Status" part with the status and the captured messages.
//
// Message capture: while a facade lives, the messages the libraries print (plain, warning, error) are
// recorded by it, style characters removed, and the libraries never wait for an interactive answer. The
// facade made last captures; destroying it hands capture back to the live facade made before it (or to the
// libraries' own output when none is left), so a destroyed facade never receives a message.
//
// One request runs at a time per process; the redirection and the facade list are process-wide, unlocked.
#ifndef WQWEB_WQW_WQASE_H
#define WQWEB_WQW_WQASE_H

#include <cstdint>
#include <ostream>

#include "applets/webcm/wqweb/lib/facade/wqw_credutl.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_message_source.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fso_description.h"

class SUM_ChangeSetElement;
template <class T>
class SUM_ObjectList;
using SUM_ChangeSetElementList = SUM_ObjectList<SUM_ChangeSetElement>;
class SUM_String;
class SUM_StringList;
class SUM_View;
class SUM_Activity;
class SUM_FileSystemObject;
class SUM_VobList;
struct cmd_ls_ent_s;
struct vob_event_info_s;
class WQW_CoAct;
class WQW_CommonActivity;
class WQW_RpcResponse;
struct vob_vob_s;

class WQW_WQase : public WQW_MessageSource {
 public:
  enum OutputType { OUTPUT_PLAIN = 0, OUTPUT_WARNING = 1, OUTPUT_ERROR = 2, OUTPUT_ALL = 3 };

  WQW_WQase();
  ~WQW_WQase() override;
  WQW_WQase(const WQW_WQase&) = delete;
  WQW_WQase& operator=(const WQW_WQase&) = delete;

  // The captured texts of one type (3: all) joined in arrival order, or NULL when there are none. The text
  // belongs to the facade's message pool: valid until clear_msg_text or the facade's end. `pool` is unused.
  char* msg_text(OutputType type, WCM_MemPool& pool);
  bool have_msg_text(OutputType type) const;
  void clear_msg_text();
  // Sets whether messages are recorded; returns the previous value.
  bool capture_msg_text(bool on);
  // What a response's "Status" part asks: a warning or an error captured, and msg_text(OUTPUT_ALL).
  bool has_non_ok_messages() const override;
  const char* all_messages_text(WCM_MemPool& pool) override;
  // Writes a response that holds only the "Status" part.
  void rpc_dispatch_error(std::ostream& out, WCM_MemPool& pool, WCM_Status& status);

  // Logs the user on against the site's record (user, password, optional domain) and makes the user the
  // identity of every later library call. A non-empty primary group must exist (else 1063) and the user must
  // belong to it (else 1001); a refused logon gives 1001 with the libraries' text. `groups` is not used: the
  // group list reaches the libraries through set_groups_ev, and grants nothing by itself.
  static void impersonate(const char* user, const char* password, const char* domain,
                          bool skip_password_check, const char* primary_group, const char* groups,
                          WCM_Status& status);
  // WIQMAR_GROUPS=<groups>; an empty text changes nothing.
  static void set_groups_ev(const SUM_String& groups);
  // The entries joined with ";"; an empty list leaves `out` alone.
  static void get_wiqmar_groups_string(SUM_StringList& list, SUM_String& out);
  // The non-empty pieces between ";"; an empty text leaves `out` alone.
  static void get_wiqmar_groups_list(SUM_String& text, SUM_StringList& out);
  // 1 when the libraries' temporary folder takes a new file, else 0 with status 1001.
  static int check_tmpdir(WCM_Status& status);
  // Probes with a new file (made exclusively, 0600, under a random name) that is removed at once.
  static int is_dir_writable(const char* dir);
  void set_process_default_rgy_region(const char* region, WCM_Status& status);
  enum cache_action_t { CACHE_ACTION_0 = 0, CACHE_ACTION_1 = 1, CACHE_ACTION_2 = 2, CACHE_ACTION_3 = 3 };
  // Cache operations 1 to 4 on every cached repository object; another value prints an internal error.
  static void vob_cache_action(int action);
  static void uuid_to_viewroot(const char* uuid, SUM_String& root, WCM_Status& status);
  // Copies `source` to root + relative (joined as they are), making the folders on the way. A relative path
  // that climbs out of the root ("..") is refused with 1072.
  static void copy_file(const char* source, const char* root, const char* relative, WCM_Status& status);
  // Renames the folders above `from` whose names differ from those above `to` (the leaf itself never).
  static void rename_path(char* from, char* to, WCM_Status& status);

  // The separator the libraries put between an element's path and a version id, filled at each construction.
  static char s_ext_string[16];

  // ---- Views, config specs, load rules and copy-area entry points ----------------------------------------
  // Paths handed to the client and paths built for the server side use "/" as their separator.

  // One view of a list; every text is a copy in the request pool.
  struct ViewTagEntry {
    char* tag;
    char* host_path;    // the view storage's path on its host
    char* global_path;  // NULL when the registry has none
    char* owner;        // NULL when unknown
    char* uuid;
  };
  // Selection bits of get_view_list; 0 selects every view.
  enum ViewListFlags {
    VIEW_LIST_LOCAL_HOST = 0x01,
    VIEW_LIST_SNAPSHOT = 0x02,
    VIEW_LIST_WEB = 0x04,
    VIEW_LIST_OXA = 0x08,      // without VIEW_LIST_NOT_OXA
    VIEW_LIST_NOT_OXA = 0x10,  // without VIEW_LIST_OXA
    VIEW_LIST_DYNAMIC = 0x20,  // neither "snapshot" nor "webview"
    VIEW_LIST_MINE = 0x40,
  };
  enum ViewTextMode {
    VIEW_TEXT_MODE_NONE = 0,
    VIEW_TEXT_MODE_1 = 1,
    VIEW_TEXT_MODE_2 = 2,
    VIEW_TEXT_MODE_3 = 3,
    VIEW_TEXT_MODE_4 = 4
  };
  // Config spec modes of set_view_cspec: 1 current, 2 default, 3 from the stream, 4 `text` names a config
  // spec file, 5 `text` is the config spec itself.
  enum setcs_mode_t {
    SETCS_CURRENT = 1,
    SETCS_DEFAULT = 2,
    SETCS_STREAM = 3,
    SETCS_FILE = 4,
    SETCS_TEXT = 5
  };

  // A repository object as the facade passes it between methods.
  struct VobObjectInfo {
    // Kinds of objects: a folder's version, a file's version.
    static constexpr uint32_t k_kind_directory_version = 3;
    static constexpr uint32_t k_kind_file_version = 8;

    vob_vob_s* vob;
    uint32_t kind;
    unsigned char replica_uuid[16];
    uint32_t dbid;
    uint32_t element_dbid;
    uint32_t branch_dbid;
    uint32_t pred_dbid;
  };

  // The views of the default region that pass every selection bit, sorted by tag.
  void get_view_list(int flags, WCM_MemPool& pool, ViewTagEntry** out, int& count, WCM_Status& status);
  // Registry facts of one view: 1002 for a tag that is not registered; "<no-gpath>" gives "".
  void lookup_view(const char* tag, char host[64], char host_path[1024], char global_path[1024],
                   bool& is_web_view, bool& is_oxa_view, WCM_Status& status);
  char* get_view_uuid(const char* tag, WCM_MemPool& pool, WCM_Status& status);
  // Makes a new view with its copy area in the first free folder named after the tag under the folder that
  // `path` holds on entry; `path` then holds the new copy area's root.
  void create_view(const char* tag, const char* config_view, const char* stream, ViewTextMode text_mode,
                   const char* storage, bool local_storage, bool flag2, WCM_MemPool& pool, char path[1024],
                   bool global_path_flag, WCM_Status& status);
  void remove_view(const char* root, bool flag, WCM_MemPool& pool, WCM_Status& status);
  void end_view(const char* tag, bool flag, WCM_Status& status);
  // Whether `path` lies in a copy area; true also when that cannot be read (the status then says why).
  static bool is_snapshot_path(const char* path, WCM_Status& status);
  char* get_view_cspec(const char* tag, bool& is_oxa_view, WCM_MemPool& pool, WCM_Status& status);
  void set_view_cspec(const char* tag, setcs_mode_t mode, const char* text, WCM_MemPool& pool,
                      WCM_Status& status);
  // Mode 5 with a pool of its own.
  void set_view_cspec(const char* tag, const char* text, WCM_Status& status);
  bool view_cspec_in_sync(SUM_View view, WCM_MemPool& pool, WCM_Status& status);
  bool view_cspec_in_sync(const char* tag, WCM_MemPool& pool, WCM_Status& status);

  // Whether the identity may change the view whose copy-area root is `root` (SUM_View::check_change): false
  // with its code (1006 for a user who may only read the view) otherwise. An operation that writes into a
  // copy area itself asks before its first write; the libraries ask again at each change they make.
  static bool may_change_view(const char* root, WCM_Status& status);
  // The same as a question that prints nothing (SUM_View::may_change): false as well when the view cannot
  // be read.
  static bool view_is_changeable(const char* root);
  // Removes a leading view root from `path` in place; the rest keeps its leading separator.
  static void strip_viewroot(const char* root, char* path);
  // The one join of a client path to a view root: root, "/" and `relative`, every separator made "/".
  // A relative path with a ".." component or a name that is the copy area's metadata folder (".vcsarea"), a
  // link on the way that leads out of the root or into that folder, or a text that does not fit is refused:
  // false, status 1072 (1084 when too long) and wqw_lib 46 naming the path as given.
  static bool get_view_pname(const char* root, const char* relative, char out[1024], WCM_Status& status);
  // As above for a text that arrived with its length, so that an embedded NUL is refused too.
  static bool get_view_pname(const char* root, const char* relative, size_t relative_length, char out[1024],
                             WCM_Status& status);
  void get_vob_root(const char* path, char root[1024], WCM_Status& status);
  void get_vob_root(const char* view_root, const char* path, char out[1024], WCM_Status& status);
  // Splits a path inside a copy area into the area's root and the rest (pointing into `path`); 1072 for a
  // path outside every copy area.
  static void split_view_vob_pname(const char* path, char root[1024], const char** rest, WCM_Status& status);
  void fix_vob_root_path(const char* path, char out[1024]);
  // Splits a config spec into its version rules and its load rules (lines beginning, after blanks and tabs,
  // with "load"); a last line without a line end gets one.
  static void config_spec_user_text(WCM_MemPool& pool, SUM_String& spec, SUM_String& version_rules,
                                    SUM_String& load_rules);
  char* get_view_load_rules(const char* tag, WCM_MemPool& pool, WCM_Status& status);
  char* get_view_version_rules(const char* tag, WCM_MemPool& pool, WCM_Status& status);
  // One scope per line; "" (never NULL) when the load rules cannot be read.
  char* get_view_load_scopes(const char* tag, WCM_MemPool& pool, WCM_Status& status);
  bool is_within_load_rule_scopes(const char* path, SUM_String& root, WCM_Status& status);
  void ws_sync_check_in_progress_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                     WCM_Status& status);
  void ws_sync_fetch_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
                         WCM_Status& status);
  void ws_sync_commit_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void ws_get_scopes_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void oid_to_pname_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  // Loads a directory's new contents into the running response after a merge of that directory.
  void handle_dir_merge_sync(const char* root, char path[1024], bool accept_compressed,
                             WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  void vrfy_copy_area_uuid(const char* uuid, const char* root, WCM_Status& status);
  // "brtype:<branch type>@<repository tag>".
  static void get_branch_type_selector(const VobObjectInfo& object, const char* branch_type, char out[1024],
                                       WCM_Status& status);

  // ---- Deliver and rebase ---------------------------------------------------------------------------------
  // Request methods: each answers a whole request and ends with a "DELIVER_SERVER_STATE" or
  // "REBASE_SERVER_STATE" part once the library operation ran, so that a client can continue it later.
  void deliver_start_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void deliver_resume_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void deliver_cancel_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void deliver_complete_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  // Whether the stream of the view at `view_root` has a deliver in progress; `view_tag` gets the tag of its
  // target view ("" when none or unknown), `flag` the library's flag (0: the view is known).
  bool deliver_in_progress(const char* view_root, WCM_MemPool& pool, char*& view_tag, int& flag,
                           WCM_Status& status);
  bool deliver_must_post(const char* view_root, WCM_Status& status, const char* target_stream_selector);
  // The activities a deliver from the view's stream would take.
  void deliver_preview(const char* view_root, char**& names, char**& titles, int& count, WCM_MemPool& pool,
                       WCM_Status& status);
  void rebase_start_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void rebase_resume_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void rebase_complete_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void rebase_cancel_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  bool rebase_in_progress(const char* view_root, WCM_Status& status);
  // With the tag of the view the rebase runs in ("<UNKNOWN>" and status 1033 when it cannot be read).
  bool rebase_in_progress(const char* view_root, WCM_MemPool& pool, char*& view_tag, WCM_Status& status);
  // The activities a rebase of the view's stream onto its recommended baselines would bring; the status text
  // gains the configuration changes.
  void rebase_preview(const char* view_root, WCM_MemPool& pool, char**& names, char**& titles, int& count,
                      WCM_Status& status);

 private:
  bool is_snapshot_tag(const char* tag, WCM_Status& status);
  static void generate_available_ws_location(const char* dir, const char* tag, char out[1024]);
  bool remove_newly_invisible_load_rules(char** invisible, unsigned count, const char*** kept,
                                         int* kept_count, SUM_String& root, WCM_Status& status,
                                         WCM_MemPool& pool);
  // ---- end of views, config specs, load rules and copy-area entry points -------------------------------

 public:
  // ---- Repositories ---------------------------------------------------------------------------------------
  // One registered repository tag.
  struct VobTagEntry {
    char* tag;           // "/" separators
    bool is_public;      // the tag entry says exactly "public"
    bool is_replicated;  // filled only when asked for
  };
  // One entry of a light listing.
  struct SimpleDirEntry {
    char* uuid;  // replica uuid text of a repository in the repository list, else NULL
    char* name;
    char* version;   // version id, or "-> " and a link's text; "/" separators; NULL when none
    uint32_t size;   // low 32 bits; 0 for a link
    int64_t mtime;   // seconds
    int64_t time2;   // seconds
    uint32_t flags;  // SIMPLE_DIRENT_...
  };
  enum SimpleDirEntryFlags {
    SIMPLE_DIRENT_DIR = 0x1,          // a directory or a link to one
    SIMPLE_DIRENT_SLINK = 0x2,        // a symbolic link
    SIMPLE_DIRENT_CHECKED_OUT = 0x4,  // checked out in the view
    SIMPLE_DIRENT_NEEDS_MERGE = 0x8,  // checked out, and the branch has a newer version not merged in
  };
  // Selection bits of get_simple_vob_list.
  enum SimpleVobListFlags { SIMPLE_VOBS_PUBLIC = 0x1, SIMPLE_VOBS_PROJECT = 0x2 };
  // One entry of a full listing.
  struct DirEntry {
    char* name;
    WQW_FsoDescription description;
  };
  // The order of light listings: directories (flag bit 0) first, then names by strcoll.
  static int compare_simple_dirents(const void* a, const void* b);
  // Whole seconds from seconds and microseconds, rounded to the nearest second.
  static int64_t round_time(int64_t seconds, int64_t microseconds);

  // Every tag of the default region, sorted by strcoll; a walk that fails part-way hands out what it read.
  void get_vob_tag_list(WCM_MemPool& pool, VobTagEntry** out, int& count, WCM_Status& status,
                        bool with_replication);
  // The tags of the given repositories, in registry order.
  void get_vob_tag_list_for_lbtype(WCM_MemPool& pool, SUM_VobList& vobs, VobTagEntry** out, int& count,
                                   WCM_Status& status);
  // One directory entry per tag, sorted as light listings are.
  void get_simple_vob_list(int flags, WCM_MemPool& pool, SimpleDirEntry** out, int& count,
                           WCM_Status& status);
  // One directory entry per tag; `root` has its separators made "/" in place.
  void get_directories_for_vobs(int count, VobTagEntry* tags, SUM_String& root, WCM_MemPool& pool,
                                DirEntry** out, WCM_Status& status);
  // Makes a repository ("a/b" is made "\a\b"); with `project_vob` it is also made an Oxa component, whose
  // root is `root_prefix` followed by the tag.
  void create_vob(const char* root_prefix, const char* tag, bool flag, const char* project_vob,
                  WCM_MemPool& pool, WCM_Status& status);
  void remove_vob(const char* tag, WCM_MemPool& pool, WCM_Status& status);

 private:
  friend struct WQW_WQaseTestAccess;
  // The view root joined with the tag of every repository the view has used.
  void get_vobs_from_view(const char* root, WCM_MemPool& pool, char*** out, int& count, WCM_Status& status);
  // The libraries' listing of a path in a view; `dir` gets the folder the records belong to (for a path
  // naming a link to a folder, the listing of the link's target and the link's own path). Without `with_text`
  // the records carry no version or link text.
  void get_ls_list(char* path, bool flag, WCM_MemPool& pool, cmd_ls_ent_s** out, int& count, char dir[1024],
                   WCM_Status& status, bool with_text = true);
  // ---- end of repositories --------------------------------------------------------------------------------

 public:
  // ---- Object properties ----------------------------------------------------------------------------------
  // The object's id is its element's for the element kinds (2, 5), else `dbid`. Lock states: 0 not locked,
  // 1 locked, 2 locked and obsolete.
  void getGeneralProperties(VobObjectInfo info, SUM_View view, WCM_MemPool& pool, char (&name)[1024],
                            char** kind_text, vob_event_info_s& creation, WCM_Status& status);
  void getMastershipProperties(VobObjectInfo info, char (&current_replica)[1024],
                               char (&master_replica)[1024], int& is_replicated, int& has_master,
                               WCM_Status& status);
  void get_obj_master_replica_dbid(VobObjectInfo info, unsigned long& master_dbid, WCM_Status& status);
  // False on every failure.
  bool has_local_mastership(VobObjectInfo info, WCM_Status& status);
  // `owner` and `group` stay valid until the next call.
  void getProtectionProperties(VobObjectInfo info, bool& is_dir, char** owner, char** group,
                               unsigned long& mode, WCM_Status& status);
  // Attributes as two parallel arrays of 256-character slots; hyperlinks as "<type> <end text> <link>"
  // texts, a link from the object to itself once.
  void getCustomProperties(VobObjectInfo info, char* object_name, WCM_MemPool& pool, int& attribute_count,
                           char (**attribute_names)[256], char (**attribute_values)[256],
                           int& hyperlink_count, char**& hyperlinks, WCM_Status& status);
  // An unlocked object gives 0, "", -1, NULL, 0 and NULL with an ok status.
  void getLockProperties(VobObjectInfo info, WCM_MemPool& pool, int& lock_state, char (&locked_by)[256],
                         long& locked_on, char*& description, int& exempt_count, char (**exempt_users)[256],
                         WCM_Status& status);
  // A pool copy without carriage returns; NULL for NULL.
  static char* removeCR(const char* text, WCM_MemPool& pool);
  // Sets the comment of the object's creation event (line ends made "\n").
  void setGeneralProperties(VobObjectInfo* info, SUM_View& view, WCM_MemPool& pool, const char* comment,
                            WCM_Status& status);
  // Owner and group first, then all twelve mode bits.
  void setProtectionProperties(VobObjectInfo* info, SUM_View view, WCM_MemPool& pool, bool set_owner,
                               const char* owner, bool set_group, const char* group, bool set_mode, long mode,
                               WCM_Status& status);
  void setLockProperties(VobObjectInfo* info, char* const vob_tag, WCM_MemPool& pool, int lock_state,
                         int exempt_count, const char** exempt_users, bool has_comment, const char* comment,
                         WCM_Status& status);

 private:
  // The hyperlink texts of the object `id` in both directions, appended to `hyperlinks`.
  void collect_hyperlinks(const VobObjectInfo& info, unsigned long id, const char* object_name,
                          WCM_MemPool& pool, int& count, char**& hyperlinks, WCM_Status& status);
  // ---- end of object properties ---------------------------------------------------------------------------

 public:
  // ---- Object selectors, names, history and version paths --------------------------------------------
  // Names handed back use "/" separators; `name` buffers are 1024 bytes.

  // One event of an object. Texts are copies in the pool passed to the method.
  struct VobEventInfo {
    int64_t time;
    const char* kind;  // NULL when not filled
    const char* user;
    const char* host;
    const char* comment;
    const char* object;   // the object's name, or NULL
    const char* version;  // version id or branch path of the event's object, or NULL
  };
  // The state of one history listing between calls; it lives in a pool of its own, so the caller may free
  // its request pool between calls.
  struct HistoryCursorInfo;

  // A path name (`pathname_only`) or any object selector: `info` zeroed, then repository, kind, id and the
  // element's id filled.
  static void resolve_vob_obj(const char* name, bool pathname_only, VobObjectInfo& info, WCM_Status& status);
  // The kind word ("" for a plain name or a path), the object name and the repository tag of a selector.
  static void parse_objsel(const char* selector, char (&kind)[256], char (&name)[256], char (&vob)[256],
                           WCM_Status& status);
  bool is_pname(const char* name, WCM_Status& status);
  // The object's name: a path in the view holding `view_path` for file-system objects (cut to its leaf
  // and/or without its version extension on request), a selector or a plain name for the others, the
  // repository's selector for an object without id.
  void get_obj_name(const VobObjectInfo& info, const char* view_path, bool leaf_only, bool without_version,
                    bool version_extended, char (&name)[1024], WCM_Status& status);
  // The next batch of at most `max_events` events (0: all) of a path or selector; `*cursor` starts NULL and
  // comes back NULL once the listing is over (or has failed), its pool then released.
  void get_history(const char* view_root, const char* object, bool object_only, bool recursive,
                   int max_events, HistoryCursorInfo** cursor, WCM_MemPool& pool, VobEventInfo** events,
                   int& count, WCM_Status& status);
  // Abandons a listing: its scan ended, its pool released, `*cursor` NULL.
  void end_history(HistoryCursorInfo** cursor);
  const char* get_ver_ext_string();
  static void convert_pname_to_global(char* path);
  static void convert_pname_to_local(char* path);
  // The version-extended name of the version at `path`, of its predecessor (none: "" and ok) or of the
  // latest version of its branch; a version checked out in this view is named by its plain path.
  void get_ver_pname(const char* view_root, const char* path, bool predecessor, bool latest, bool leaf_only,
                     char (&name)[1024], WCM_Status& status);
  // The element's own version-extended name ("<path>^^", a repository root "<path>/.^^").
  void get_elem_pname(const char* view_root, const char* path, bool leaf_only, char (&name)[1024],
                      WCM_Status& status);
  // The activity's change set (activity or record selector) grouped by element; `list` is replaced only on
  // success.
  void get_cs_element_list(const char* activity, SUM_ChangeSetElementList& list, WCM_Status& status);
  // The name of the version the activity's change set selects for the element at `path`: mode 2 its latest
  // version there (the plain path when that is checked out in the view), any other mode the version the
  // activity started from.
  void get_cs_ver_pname(const char* view_root, const char* path, const char* activity, int mode,
                        char (&name)[1024], WCM_Status& status);

 private:
  // Whether the version at `info` is checked out to the view that holds `full_path`. A version that is no
  // checkout answers false with the status unchanged.
  static bool checked_out_in_view(const VobObjectInfo& info, const char* full_path, WCM_Status& status);
  // The object's creation event (a checked-out version's checkout event).
  void get_creation_event(const VobObjectInfo& info, WCM_MemPool& pool, VobEventInfo& event,
                          WCM_Status& status);
  // The full path, the view root (given, or that of the copy area holding `path`) and the version that the
  // path resolves to: false (the status says why) when it names no version.
  bool resolve_view_version(const char* view_root, const char* path, char (&full)[1024], char (&root)[1024],
                            VobObjectInfo& info, WCM_Status& status);
  // The name of the version `info` in the view, version-extended or not, with a given view root removed.
  void view_version_name(const VobObjectInfo& info, const char* view_root, const char* root, const char* full,
                         bool leaf_only, bool version_extended, char (&name)[1024], WCM_Status& status);
  // ---- end of object selectors, names, history and version paths -------------------------------------

 public:
  // ---- Element namespace operations, comparison and merge requests ---------------------------------------
  // Client paths are joined to the view root through get_view_pname before anything touches the disk.

  // How a checkout treats an element the copy area has not loaded: 1 and 2 are passed on, any other 0.
  enum checkout_unloaded_elem_handling_t {
    CHECKOUT_UNLOADED_0 = 0,
    CHECKOUT_UNLOADED_1 = 1,
    CHECKOUT_UNLOADED_2 = 2
  };
  // Checks out `path` (relative to the view root), a directory element when `is_dir` (as is_directory
  // answers for it); a directory element missing from the copy area gets its folder (0775) first; a non-null
  // activity becomes the view's current activity first.
  void checkout(const char* view_root, const char* path, bool is_dir, const char* comment,
                const WQW_CommonActivity& activity, bool reserved, bool fallback_to_unreserved,
                bool not_master_ok, checkout_unloaded_elem_handling_t unloaded, WQW_CoAct& co_act,
                WCM_MemPool& pool, WCM_Status& status);
  // Moves or renames `from` to `to` (paths relative to the view root); a `to` naming an existing folder is
  // refused (1001, wqw_lib 253). `response` is not written: the installed observer reports copy-area changes.
  void mv(SUM_String& view_root, const char* from, const char* to, const char* comment,
          WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  void mv(SUM_String& view_root, const char* from, const char* to, WQW_RpcResponse& response,
          WCM_MemPool& pool, WCM_Status& status);
  // A link at `link` to `target`; a symbolic link stores the target relative to the link's folder.
  void ln(SUM_String& view_root, const char* target, const char* link, const char* comment, bool symbolic,
          bool link_option, WCM_MemPool& pool, WCM_Status& status);
  void ln(SUM_String& view_root, const char* target, const char* link, bool symbolic, WCM_MemPool& pool,
          WCM_Status& status);
  // Removes a name; 100003 when load rules the removal hid were removed from the config spec.
  void rmname(SUM_String& view_root, const char* path, const char* comment, bool accept_compressed,
              WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  // `object` is a path (joined with the view root) or a selector.
  void lock(const char* view_root, const char* object, bool obsolete, const char** exempt_users,
            int exempt_count, WCM_MemPool& pool, WCM_Status& status);
  void unlock(const char* view_root, const char* object, WCM_MemPool& pool, WCM_Status& status);
  // Repairs the load rules of the copy area after a namespace change in `directory` (relative to the root)
  // and, with `sync`, brings the copy area up to date: true when load rules were removed.
  bool handle_namespace_changes(const char* directory, bool directory_not_loaded, bool accept_compressed,
                                WQW_RpcResponse& response, SUM_String& view_root, WCM_Status& status,
                                WCM_MemPool& pool, bool sync);
  void ln_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
              WCM_Status& status);
  void mv_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
              WCM_Status& status);
  void rmname_rpc(const char* rpcargs, bool accept_compressed, std::ostream& out, WCM_MemPool& pool,
                  WCM_Status& status);

  // The version-extended path of the closest common ancestor of two versions (library codes, no text).
  void find_ancestor(char path1[1024], char path2[1024], char out[1024], WCM_Status& status);
  // The version-extended path of a version's predecessor; none: 1001 and wqw_lib 174.
  void find_predecessor(char path[1024], char out[1024], WCM_Status& status);
  // The library's comparison of `path` with `other_path` (empty: its predecessor) as text in the pool.
  void diff(const char* view_root, const char* path, const char* other_path, bool option, WCM_MemPool& pool,
            char** output, WCM_Status& status);
  // Records the merge arrow from `from_path` to `to_path` alone.
  void set_merged(const char* view_root, const char* from_path, const char* to_path, WCM_MemPool& pool,
                  WCM_Status& status);
  // A compare ("IsDiff" 1) or merge of versions written by the comparison engine; an upload stands for the
  // "to" file of a merge only when "to" is a checkout (1001, wqw_lib 149 otherwise): the engine reads the
  // upload itself, and the view's file takes it once the merge is written.
  void get_diff_merge_rpc(const char* view_root, const char* rpcargs, const char* upload_path,
                          std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  void merge_rpc(const char* upload_path, const char* rpcargs, bool accepts_compressed, std::ostream& out,
                 WCM_MemPool& pool, WCM_Status& status);
  void new_save_dir_merge_rpc(const char* rpcargs, bool accepts_compressed, WQW_RpcResponse& response,
                              WCM_MemPool& pool, WCM_Status& status);

 private:
  void diff_versions(std::ostream& out, char (&version)[1024], char (&other)[1024], const char* upload_path,
                     WCM_MemPool& pool, WCM_Status& status);
  // `to_text`: the file read as the text of `to` (a request's upload), or null for `to`'s own.
  void merge_versions(std::ostream& out, char (&base)[1024], char (&from)[1024], char (&to)[1024],
                      const char* to_text, WCM_MemPool& pool, WCM_Status& status);
  // Whether the full path `to` is a checkout: 1001 and wqw_lib 149 when it is not, wqw_lib 48 or 6 when that
  // cannot be told.
  bool merge_target_checked_out(const char* to, WCM_Status& status);
  // ---- end of element namespace operations, comparison and merge requests -----------------------------

 public:
  // ---- Oxa objects -----------------------------------------------------------------------------------
  // Lists are sorted by title, then name, then selector (collation order), each key used when both entries
  // have it; look-ups that find nothing answer 1002 without a text.

  // One Oxa object; a text is NULL when the library could not give it.
  struct OXAObjectEntry {
    char* name;
    char* title;
    char* selector;  // the full object selector later requests name it by
  };
  // Selection bits of get_stream_list.
  enum StreamListFlags {
    STREAM_LIST_DEVELOPMENT = 0x01,  // the project's development streams only
    STREAM_LIST_CHILDREN = 0x02,     // the selector names a stream: its child streams
    STREAM_LIST_MINE = 0x04,         // only streams owned by the current user
  };

  // The projects of a project repository (path or tag) that are neither change-request enabled nor
  // single-stream.
  void get_proj_list(const char* project_vob, WCM_MemPool& pool, OXAObjectEntry** out, int& count,
                     WCM_Status& status);
  // Sub-folders, then projects, of a folder (empty: the root folder).
  void get_folder_contents(const char* project_vob, const char* folder, WCM_MemPool& pool,
                           OXAObjectEntry** out, int& count, WCM_Status& status);
  void get_stream_list(const char* selector, int flags, WCM_MemPool& pool, OXAObjectEntry** out, int& count,
                       WCM_Status& status);
  // The stream's unlocked activities (with `mine_only`, those of the current user or of an unknown owner).
  void get_activities(const char* stream, bool mine_only, WCM_MemPool& pool, OXAObjectEntry** out, int& count,
                      WCM_Status& status);
  // The baselines of a stream, of a component (over every timeline derived from its main one) or of a
  // component in a stream.
  void get_baselines(const char* stream, const char* component, WCM_MemPool& pool, OXAObjectEntry** out,
                     int& count, WCM_Status& status);
  // The views of a stream that pass the view-list bits 0x01, 0x02, 0x04 and 0x40 (not sorted).
  void get_stream_views(const char* stream, int flags, WCM_MemPool& pool, ViewTagEntry** out, int& count,
                        WCM_Status& status);
  void get_activity(const char* view_tag, WCM_MemPool& pool, OXAObjectEntry& entry, WCM_Status& status);
  void get_checkout_activity(const char* path, WCM_MemPool& pool, OXAObjectEntry& entry, WCM_Status& status);
  void get_project(const char* view_root, OXAObjectEntry& entry, WCM_MemPool& pool, WCM_Status& status);
  void get_integration_stream(const char* selector, WCM_MemPool& pool, OXAObjectEntry& entry,
                              WCM_Status& status);
  void get_view_streams(const char* view_tag, char stream[256], char target[256], WCM_Status& status);
  bool is_integration_stream(const char* stream, WCM_Status& status);
  bool is_oxa_view(const char* view_root, WCM_Status& status);
  bool is_oxa_intview(const char* view_root, WCM_Status& status);
  bool is_in_component(const char* view_root, const char* path, WCM_Status& status);
  void create_folder(const char* name, const char* parent, WCM_MemPool& pool, WCM_Status& status);
  void remove_folder(const char* selector, WCM_MemPool& pool, WCM_Status& status);
  void remove_project(const char* selector, WCM_MemPool& pool, WCM_Status& status);
  void remove_stream(const char* selector, WCM_MemPool& pool, WCM_Status& status);
  void remove_activity(const char* selector, WCM_MemPool& pool, WCM_Status& status);
  // Makes the project and its integration stream "<project>_Integration" (selector into `stream`).
  void create_project(const char* project, const char* folder, const char* model_project,
                      const char** components, int component_count, const char** baselines,
                      int baseline_count, const char* level, WCM_MemPool& pool, char stream[1024],
                      WCM_Status& status);
  void create_baseline(const char* name, const char* target, const char** components, int count,
                       bool level_flag, bool extra_flag, WCM_MemPool& pool, WCM_Status& status);
  // Makes the activity the view's current one; ok means it is, also when it already was (no command runs).
  static void set_current_activity_by_view_tag(char* view_tag, const WQW_CommonActivity& activity,
                                               WCM_MemPool& pool, WCM_Status& status);
  void set_activity(const char* path, const WQW_CommonActivity& activity, WCM_MemPool& pool,
                    WCM_Status& status);
  // "RpcResult": every stream's title and selector, each ended by a zero byte; "numStreams", "lenStrings".
  void streams_of_project_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool, WCM_Status& status);
  // ---- end of Oxa objects ----------------------------------------------------------------------------

  // ---- Change-request activity information -----------------------------------------------------------
  // The record (display name, record type, user database) is reached by logging on from its identity; a
  // failure leaves the library's code in the status and no text. Entries' titles are their names.

  // A bound record: its activity's stream and project and the view the activity is current in ("" when
  // none). An unbound one: the project of the process bound to its change-request project, when there is one.
  void get_zr_activity_info(const char* id1, const char* id2, const char* id3, OXAObjectEntry** stream_entry,
                            OXAObjectEntry** project_entry, char (&view_tag)[256], WCM_MemPool& pool,
                            WCM_Status& status);
  // Every project of the process bound to the change-request side.
  void get_zr_activity_projects(const char* id1, const char* id2, const char* id3, OXAObjectEntry** entries,
                                int& count, WCM_MemPool& pool, WCM_Status& status);

 public:
  // ---- Element tests, checkouts, cleartext and file information -----------------------------------------
  // One checkout.
  struct CheckoutInfo {
    char* view_tag;               // NULL or "" when unknown
    unsigned char view_uuid[16];  // get_activity_checkouts only
    char* path;                   // "/" separators
    char* comment;
    uint32_t flags;         // CHECKOUT_...
    VobObjectInfo* object;  // get_checkouts only
  };
  enum CheckoutFlags { CHECKOUT_DIR = 0x1, CHECKOUT_RESERVED = 0x2, CHECKOUT_NEEDS_MERGE = 0x4 };
  struct FileInfo {
    uint32_t size;
    char* eltype;
  };
  enum PropertyType {
    PROPERTY_NAME = 0,        // leaf name with its version extension
    PROPERTY_USER = 1,        // user of the creation (checkout) event
    PROPERTY_TIME = 2,        // its time, "%d" of the low 32 bits
    PROPERTY_COMMENT = 3,     // its comment
    PROPERTY_ATTRIBUTES = 4,  // list of "name=value"
    PROPERTY_LABELS = 5,      // list of label names
    PROPERTY_HYPERLINKS = 6,  // list of hyperlink texts
    PROPERTY_ELEMENT_TYPE = 7,
    PROPERTY_PREDECESSOR = 8,  // the predecessor's leaf name with its version extension
    PROPERTY_FSTAT_1 = 9,      // the five texts of the fstat record: 9 the first, 11 the second, 10 the
    PROPERTY_FSTAT_3 = 10,     // third, 12 the fourth, 13 the fifth
    PROPERTY_FSTAT_2 = 11,
    PROPERTY_FSTAT_4 = 12,
    PROPERTY_FSTAT_5 = 13,
  };
  // `value` is NULL, a text, or with `is_list` texts one after another ended by an empty text.
  struct Property {
    PropertyType type;
    char* value;
    int is_list;
  };

  // Paths are `view_root` joined with `path` (an empty root: the path as it is). The tests answer false on
  // failure with the status as the failing step left it.
  bool is_directory(const char* view_root, const char* path, WCM_Status& status);
  // The same for a path that resolve_vob_obj (path names only) has just resolved to `resolved`, `full` the
  // joined path it resolved. Where that is the version the copy area loaded at the path (no version
  // extension in the path, a version of the element the path names, not a checkout), the listing would list
  // that element, loaded and not checked out in the view, and answer its kind: the version's kind answers
  // without the listing's second resolution of the path and look at its file. Anything else (an element not
  // loaded, a symbolic link, a checkout, an extended name, another element's version the record keeps)
  // is asked of the listing.
  bool is_directory(const char* view_root, const char* path, const char* full, const VobObjectInfo& resolved,
                    WCM_Status& status);
  bool is_slink(const char* view_root, const char* path, WCM_Status& status);
  bool is_vob_root(const char* view_root, const char* path, WCM_Status& status);
  // A path that does not exist is no element (ok); a copy area whose record disagrees with the disk is 1007.
  bool is_element(const char* view_root, const char* path, WCM_Status& status);
  int is_directory_fast(const char* path, WCM_Status& status);
  bool is_checked_out(const char* view_root, const char* path, WCM_Status& status);
  // Whether the checkout at `path` (or `info`) misses a newer version of its branch: the latest version is
  // not its predecessor and no merge arrow leads from it to the checkout.
  static bool needs_latest_merge(const char* path, const VobObjectInfo* info, WCM_Status& status);
  // The object's path in the view without version extension, "/" separators.
  void fso_to_pathname(const SUM_FileSystemObject& object, const SUM_View& view, unsigned flags,
                       SUM_String& path, WCM_Status& status);
  void fso_to_pathname(const SUM_FileSystemObject& object, const SUM_View& view, SUM_String& path,
                       WCM_Status& status);
  // The checkouts under a path (none: of every repository the view uses, in this view only).
  void get_checkouts(const char* view_root, const char* path, const char* qualifier, bool this_view_only,
                     bool object_only, WCM_MemPool& pool, CheckoutInfo** out, int& count, WCM_Status& status);
  // The checked-out versions of an activity's change set: file versions, then folder versions.
  void get_activity_checkouts(const SUM_Activity& activity, WCM_MemPool& pool, CheckoutInfo** out, int& count,
                              WCM_Status& status);
  // The checkout in `view` of the element at the full path `path`; NULL (status unchanged) when none.
  WQW_FsoDescription::Checkout* describe_checkout(const char* path, const SUM_View& view, WCM_MemPool& pool,
                                                  WCM_Status& status);
  // The path of a file holding the version's contents; `*handle` is then freed with free_cleartext. A folder
  // version gives NULL and 1071 without text.
  const char* get_cleartext(const char* view_root, const char* path, void** handle, WCM_Status& status);
  void free_cleartext(void* handle);
  void get_file_info(const char* name, const char* local_path, const char* magic_path, WCM_MemPool& pool,
                     FileInfo& info, WCM_Status& status);
  // The chosen properties of a path or selector (`types` NULL: all fourteen in order).
  void get_properties(const char* view_root, const char* object, bool element_itself,
                      const PropertyType* types, int type_count, WCM_MemPool& pool, Property** out,
                      int& count, WCM_Status& status);

 private:
  // The listing of the path itself, made quietly with a pool of its own: 0 and the first entry's entry kind
  // (2 an element, 3 a link) and object kind (2 a folder; a link's target), or the listing's code.
  int list_itself(const char* view_root, const char* path, int& entry_kind, int& object_kind,
                  WCM_Status& status);
  // ---- end of element tests, checkouts, cleartext and file information ----------------------------------

 public:
  // ---- Directory listings ---------------------------------------------------------------------------------
  // The light listing of `path` below `view_root` (none, or a root path: the repository tags), sorted
  // directories first; `dir` the listed directory below the view root, "/" separators.
  void get_simple_dirents(const char* view_root, const char* path, bool flag, WCM_MemPool& pool,
                          SimpleDirEntry** out, int& count, char (&dir)[1024], WCM_Status& status);
  // The full listing of the copy-area directory `dir` below `view_root`: loaded and selected versions, rules
  // and checkouts, in no defined order. Entries that failed stay with what was filled; the listing then
  // ends with the warning 1033 and every failure's text.
  void get_dirents(const char* view_tag, const char* view_root, const char* dir, bool skip_well_known,
                   WCM_MemPool& pool, DirEntry** out, int& count, WCM_Status& status);
  // One entry per distinct path component of the repository tags that follows `prefix` (made "/" in
  // place), in no defined order; `root` marks a component that is itself a tag.
  void get_tag_component_sub_directories(SUM_String& prefix, WCM_MemPool& pool, DirEntry** out, int& count,
                                         WCM_Status& status, bool with_replication);
  // ---- end of directory listings --------------------------------------------------------------------------

 private:
  friend struct WqaseCapture;
  void handle_message(OutputType type, char* text);

  WCM_MemPool* message_pool;
  char** all_messages;
  int all_message_count;
  char** type_messages[3];
  int type_message_counts[3];
  bool capture;
};

#endif  // WQWEB_WQW_WQASE_H
