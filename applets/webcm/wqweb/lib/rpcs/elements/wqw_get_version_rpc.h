// The version helper of the compare and merge operations: from an element path (below the view root) and a
// version choice it works out one version, tells the client where the element lives and which version it is,
// and sends the version's contents unless the client holds them. It writes into the response of the
// operation that uses it, with that operation's pool and status:
//   "DirContext" (Pname: the element's folder, "/" form), "VersInfo" (Leaf, VerId: the version string in "/"
//   form, VerStr: the type manager of the element's type), and "VersData" (application/octet-stream, the
//   contents) when they are sent. A folder version goes as a ddiff listing, always sent.
// The mode: PREV (the predecessor of the named version; not for a hijacked copy), CS-LATEST or CS-PRED (an
// activity's change set), or PLAIN. Contents are not sent when the client holds them: a checked-out or
// hijacked copy without prev or cs pred, or a loaded one without any of prev, cs pred and cs latest.
#ifndef WQWEB_RPCS_WQW_GET_VERSION_RPC_H
#define WQWEB_RPCS_WQW_GET_VERSION_RPC_H

#include <cstdint>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_RpcResponse;

// One version a client names (filled by the compare and merge operations).
struct VersionChoice {
  uint32_t dbid;            // sent by the client; not used by the server
  char* version_string;     // what follows the separator ("\trunk\3", "CHECKEDOUT"), or NULL
  unsigned char uuid[16];   // sent by the client; not used by the server
  bool checked_out;         // the client holds the element checked out
  bool hijacked;            // the client's copy is hijacked
  bool loaded;              // the client has the element loaded
  bool prev;                // the predecessor of the named version is wanted
  bool cs_latest;           // the activity's latest version of the element
  bool cs_pred;             // the version the activity started from
  char* activity_selector;  // or NULL
  char* version_selector;   // a selector of the version itself, or NULL
};

class WQW_GetVersionRpc {
 public:
  // Status 0, then the parts of one version; the first failure ends it (parts written stay).
  static void run(WQW_WQase& facade, const SUM_View& view, const char* element_path, VersionChoice& choice,
                  WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  virtual ~WQW_GetVersionRpc() = default;

 private:
  enum Mode { MODE_PLAIN, MODE_PREV, MODE_CS_LATEST, MODE_CS_PRED };

  WQW_GetVersionRpc(WQW_WQase& facade, const SUM_View& view, const char* element_path, VersionChoice& choice,
                    WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status);
  WQW_GetVersionRpc(const WQW_GetVersionRpc&) = delete;
  WQW_GetVersionRpc& operator=(const WQW_GetVersionRpc&) = delete;

  void run();
  // The element path and version string of a choice given by version selector alone.
  bool element_from_selector(const char* root);
  // The version path (below the view root) and the version string of the mode.
  bool version_path(const char* root, Mode mode, char (&path)[1024], const char*& version_string);
  // The predecessor of the version named by a given version string, in place.
  bool predecessor(const char* root, char (&path)[1024], const char*& version_string,
                   WQW_WQase::VobObjectInfo& info);
  // Sends the file (the cleartext or a listing) as "VersData".
  void send_contents(const char* path);
  // The element's suffix: the separator, with "\." before it for a repository root.
  bool element_suffix(const char* root, char (&suffix)[1024]);

  WQW_WQase& facade_;
  const SUM_View& view_;
  const char* element_path_;
  VersionChoice& choice_;
  WQW_RpcResponse& response_;
  WCM_MemPool& pool_;
  WCM_Status& status_;
};

#endif  // WQWEB_RPCS_WQW_GET_VERSION_RPC_H
