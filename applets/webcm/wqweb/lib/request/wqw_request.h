// The request of the web library: typed accessors for the parameters its operations use, and path-valued
// parameters normalised while they are stored (blanks trimmed, "\" turned into "/").
#ifndef WQWEB_WQW_REQUEST_H
#define WQWEB_WQW_REQUEST_H

#include "applets/webcm/wqweb/lib/request/wcm_request.h"

// Adds no data of its own: the accessors look values up by name in the base class, and index 0
// asks for the first value.
class WQW_Request : public WCM_Request {
 public:
  WQW_Request(int argc, char** argv, std::istream& in, const WCM_Variables& variables, WCM_MemPool& pool);
  ~WQW_Request() override;

  // Changes only the names in the .cpp file's path list. A new path accessor needs its parameter
  // added there to get the same treatment.
  char* process_param(const char* name, char* value) override;

  const char* viewtag() { return param("viewtag", 0); }
  const char* viewroot() { return param("viewroot", 0); }
  const char* copyarearoot() { return param("copyarearoot", 0); }
  const char* int_viewtag() { return param("int_viewtag", 0); }
  const char* vobtag() { return param("vob", 0); }
  const char* configview() { return param("configview", 0); }
  const char* dir() { return param("dir", 0); }
  const char* pdir() { return param("pdir", 0); }
  // Valid indexes for elem() run from 0 to one less than this; others give NULL.
  int num_elems() { return num_values("elem"); }
  const char* elem(int i) { return param("elem", i); }
  const char* cmd() { return param("cmd", 0); }
  const char* comment() { return param("comment", 0); }
  const char* option() { return param("option", 0); }
  int num_activities() { return num_values("activity"); }
  const char* activity(int i) { return param("activity", i); }
  const char* automerge() { return param("automerge", 0); }
  const char* component() { return param("component", 0); }
  // Asked for in upper case. Body names are stored in lower case, so a body field of this name is
  // not found here.
  const char* session_cookie_value() { return param("SESSION_COOKIE_VALUE", 0); }
  bool accept_compressed_cleartext();
  const char* rpc_name() { return param("rpc", 0); }
  const char* rpcargs() { return param("rpcargs", 0); }
  const char* deferload() { return param("deferload", 0); }
  // The three version parameters are on the path list, so "\" in them arrives as "/".
  const char* to_version() { return param("tover", 0); }
  const char* from_version() { return param("fromver", 0); }
  const char* base_version() { return param("basever", 0); }
  const char* pvob() { return param("pvob", 0); }
  const char* project() { return param("project", 0); }
  const char* labelsel() { return param("labelsel", 0); }
  const char* branchsel() { return param("branchsel", 0); }
  const char* versionsel() { return param("versionsel", 0); }
  const char* viewsel() { return param("viewsel", 0); }
  // Not on the path list: blanks and backslashes stay as sent.
  const char* automrgdir() { return param("automrgdir", 0); }
  const char* dironly() { return param("dironly", 0); }
  const char* follow() { return param("follow", 0); }
  const char* secondary_win() { return param("secondarywin", 0); }
  const char* modal() { return param("modal", 0); }
};

#endif  // WQWEB_WQW_REQUEST_H
