// Client errors: how they are recorded, and the texts that describe them. The texts are built in one buffer
// of 256 bytes shared by the process, so a returned text stays valid until the next text is asked for.
#ifndef TAVRPCSVC_CLNT_PERROR_H
#define TAVRPCSVC_CLNT_PERROR_H

#include "lib/tavrpcsvc/clnt/clnt.h"

// The text of a client status ("RPC: (unknown error code)" above 17).
char *ks_clnt_sperrno(clnt_stat status);
void ks_clnt_perrno(clnt_stat status);
// "<prefix>: " and the status text of the client's last call, with the details of the status.
char *ks_clnt_sperror(CLIENT *client, const char *prefix);
void ks_clnt_perror(CLIENT *client, const char *prefix);
// "<prefix>: " and the status of the calling thread's last failed creation.
char *ks_clnt_spcreateerror(const char *prefix);
void ks_clnt_pcreateerror(const char *prefix);
// The text of an error number, or null when it has none: numbers 1 to the C runtime's count have its texts,
// the Windows Sockets numbers a table of their own ("[WINSOCK] ...").
const char *ks_clnt_errno_text(int number);
// The number a client records for a socket error: the Windows Sockets number of the errno where there is
// one, else the errno itself.
int ks_clnt_socket_errno(int posix_errno);
// Records a socket error of a call: the status and the errno as ks_clnt_socket_errno gives it.
void ks_clnt_record_errno(rpc_err *error, clnt_stat status, int posix_errno);
// Records a failed creation in the calling thread's creation error: the status, and the socket error as
// ks_clnt_socket_errno gives it (0: none).
void ks_clnt_set_createerr(clnt_stat status, int posix_errno);

#endif  // TAVRPCSVC_CLNT_PERROR_H
