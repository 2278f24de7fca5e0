/*
 * Cleans up path-valued parameters as they are stored and tells whether the client accepts
 * deflate.
 */
#include "applets/webcm/wqweb/lib/request/wqw_request.h"

#include <cstring>

#include "platform/vcstore/base/strutl.h"

namespace {

// Compared by strcmp, so case counts; body names are stored in lower case.
const char* const k_path_params[] = {"viewroot", "copyarearoot", "vob",     "dir",     "pdir",
                                     "elem",     "tover",        "fromver", "basever", "pvob"};

}  // namespace

WQW_Request::WQW_Request(int argc, char** argv, std::istream& in, const WCM_Variables& variables,
                         WCM_MemPool& pool)
    : WCM_Request(argc, argv, in, variables, pool) {}

WQW_Request::~WQW_Request() {}

char* WQW_Request::process_param(const char* name, char* value) {
  for (const char* path_param : k_path_params) {
    if (std::strcmp(name, path_param) == 0) {
      // Trims and replaces within value itself, so the pointer returned is the one passed in.
      strutl_strip_whitespace(value, 1, 1);
      for (char* p = value; *p != '\0'; ++p) {
        if (*p == '\\') *p = '/';
      }
      break;
    }
  }
  return value;
}

bool WQW_Request::accept_compressed_cleartext() {
  const char* accept = param("HTTP_ACCEPT_ENCODING", 0);
  // Looks for the word anywhere: "gzip, deflate" matches.
  return accept != nullptr && std::strstr(accept, "deflate") != nullptr;
}
