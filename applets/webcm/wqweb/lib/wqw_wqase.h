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

#endif  // WQWEB_WQW_WQASE_H
