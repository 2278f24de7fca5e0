// cmdsyn_execv: the in-process interpreter of the command-line tool's sub-commands. It runs one sub-command
// of a fixed set inside the calling process and prints everything through the message layer (imsg.h): its
// output as plain messages, its warnings and errors as messages of those kinds. It never starts a process,
// runs no script and writes no file: the sub-commands read the site and change repository metadata only
// through the stand-in's own rules (rights, locks, mastership). Relative paths are read from the current
// folder.
//
//   argv[0]  the tool's name (not read)
//   argv[1]  the sub-command: describe (des[cribe]), lshistory (lsh[istory]), lsvtree (lsvt[ree]),
//            lscheckout (lsc[heckout], lsco), lslock, lsvob, lsview, catcs, mklabel, rmlabel, pwv
//   argv[2…] its options and operands
//
// The result is 0, 1001 for an unknown sub-command or option or a missing operand (with a usage error), or
// the code of the last operand that failed (its error printed, the other operands still handled). The
// output formats are the stand-in's own (README.md, "Command interpreter").
#ifndef VCSTORE_CMDSYN_H
#define VCSTORE_CMDSYN_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

// `area` holds what the run allocates for the caller (nothing outlives the call here); it may be NULL.
int cmdsyn_execv(int argc, const char* const* argv, stg_area_t area);

#ifdef __cplusplus
}
#endif

#endif
