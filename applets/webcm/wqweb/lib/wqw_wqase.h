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

#include "applets/webcm/wqweb/lib/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wcm_status.h"

class SUM_String;
class SUM_StringList;
class SUM_View;
class WQW_RpcResponse;
struct vob_vob_s;

class WQW_WQase {
 public:
  enum OutputType { OUTPUT_PLAIN = 0, OUTPUT_WARNING = 1, OUTPUT_ERROR = 2, OUTPUT_ALL = 3 };

  WQW_WQase();
  virtual ~WQW_WQase();
  WQW_WQase(const WQW_WQase&) = delete;
  WQW_WQase& operator=(const WQW_WQase&) = delete;

  // The captured texts of one type (3: all) joined in arrival order, or NULL when there are none. The text
  // belongs to the facade's message pool: valid until clear_msg_text or the facade's end. `pool` is unused.
  char* msg_text(OutputType type, WCM_MemPool& pool);
  bool have_msg_text(OutputType type) const;
  void clear_msg_text();
  // Sets whether messages are recorded; returns the previous value.
  bool capture_msg_text(bool on);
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

  // Removes a leading view root from `path` in place; the rest keeps its leading separator.
  static void strip_viewroot(const char* root, char* path);
  // The one join of a client path to a view root: root, "/" and `relative`, every separator made "/".
  // A relative path with a ".." component, a link on the way that leads out of the root, or a text that does
  // not fit is refused: false, status 1072 (1084 when too long) and wqw_lib 46 naming the path as given.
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

// Credentials of a user: its id, primary group and other groups. Exported for other users of the library.
class WQW_Credutl {
 public:
  WQW_Credutl();
  virtual ~WQW_Credutl();
  WQW_Credutl(const WQW_Credutl&) = delete;
  WQW_Credutl& operator=(const WQW_Credutl&) = delete;

  // Keeps the groups other than the primary one, in the order given, dropping an entry equal to the one
  // before it: 0, or 1062 (errno ENOMEM) when memory runs out.
  int init_credentials(unsigned long uid, unsigned long primary_gid, int count, const unsigned long* groups);
  // The group count for the primary group, a listed group's 0-based position, or -1.
  int has_group(unsigned long gid) const;

 private:
  unsigned long uid_;
  unsigned long primary_gid_;
  int group_count_;
  unsigned long* group_list_;  // stg_malloc
  void* second_buffer_;        // stg_malloc
};

#endif  // WQWEB_WQW_WQASE_H
