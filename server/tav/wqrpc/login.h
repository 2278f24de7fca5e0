// login (procedure 5): tells the process who its one user is and how the web library is to behave.
//
// The sequence, each refusal reason 47 with the program message named (wrapped in message 73 with the
// messages the libraries printed):
//   - the texts are converted to the server code page (a character it lacks: reason 8, message 14);
//   - a temporary folder that is not an existing absolute folder, or that lies inside a copy area (its
//     metadata folder included, whoever's view it is, links followed): 97;
//   - a view storage folder, or the user's folder below it, inside a copy area: 3;
//   - unless started with "-nologin 1": a later login after one that impersonated is refused (60) unless
//     started with -debug, when it runs the whole sequence again; the user is logged on and impersonated
//     (3, with the failure text also after a newline); the temporary folder must take a new file (97);
//   - only then the settings, the web configuration, the trace and the environment take effect.
// With "-nologin 1" every login is accepted and none impersonates: the process keeps acting for the site user
// named like its own Unix user, so a name the client claims gains nothing.
#ifndef WQRPC_LOGIN_H
#define WQRPC_LOGIN_H

#include "server/tav/common/xdr_object.h"

namespace WqRpc {

// The handler of procedure 5.
bool login(TavCommon::XdrObject* arguments, TavCommon::XdrObject** result);

// Names the trace file of the program's logger after the process's user, the time and the process id
// ("wqrpc_<user>_dYYMMDD_tHHMMSS_p<pid>"), and logs the name.
void tavrpc_abstract_set_trace_filename();

}  // namespace WqRpc

#endif
