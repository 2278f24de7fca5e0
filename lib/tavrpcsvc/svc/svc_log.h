// Diagnostics of the RPC runtime: fixed English lines on standard error, and the library's version line.
#ifndef TAVRPCSVC_SVC_LOG_H
#define TAVRPCSVC_SVC_LOG_H

// Writes the formatted text and a line end to standard error.
void ks_svc_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes the formatted text, a colon, the text of the last socket error (errno) and a line end.
void ks_svc_log_syserr(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes "libtavrpcsvc", its version and build date to standard output; returns the number of bytes written.
int libtavrpcsvc_print_verid();

#endif  // TAVRPCSVC_SVC_LOG_H
