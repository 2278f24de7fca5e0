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

#include <ostream>

#include "applets/webcm/wqweb/lib/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wcm_status.h"

class SUM_String;
class SUM_StringList;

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
