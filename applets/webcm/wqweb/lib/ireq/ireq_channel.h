// The interaction-request channel: a party inside the server process listens; whoever needs an answer from
// the remote user (a trigger process the version-control libraries start, the change-request login prompt)
// sends a request message and waits for the reply.
//
//   listener   ireq_listener_start makes a request file name in the process's channel folder, registers
//              file_callback for it with the libraries' trigger-action listener and exports it as
//              IREQ_REQUEST_FILENAME, so trigger processes started later write their requests there; in the
//              process itself requests go straight to the listener callback. ireq_listener_stop ends both
//              (IREQ_REQUEST_FILENAME then holds two double-quote characters).
//   requester  ireq_request_send adds MsgConnection (a reply file name in the listening process's channel
//              folder), MsgSeqID ("<pid>:<counter>") and TimeOut ("<s>" or "<s>,<margin>"), sends the request
//              and polls once a second (scaled clock) for the reply file, sending a PROTOCOL_KEEPALIVE
//              message every 60 seconds without one, until a reply of MsgType "Message" (success), "Error" or
//              another type arrives, or the time-out (plus twice the margin) runs out.
//   answerer   ireq_response_send writes the reply, hex-encoded, to the reply file.
//   waiting    between two looks for the reply file the requester waits one second through the wait hook
//              (ireq_set_wait_hook): a host whose answers come in through itself (the answering web operation
//              of a server) serves them meanwhile, and says when nobody is left to answer (the asker's
//              client has gone): the requester then gives up at once. Whatever ran during the wait may have
//              started or stopped the listener: the requester puts back the listener that was in place
//              before each wait.
//   gate       before a requester of the process hands its question to the listener, the question gate
//              (ireq_set_question_gate) may refuse it: a host that serves other requests while a question
//              waits refuses their questions at once rather than let one wait inside another.
//
// Message files are written to "<name>_temp" (made exclusively, 0600) and renamed, so a reader sees only
// whole files. The channel folder of a process is private (0700, made on first use, removed at exit); reply
// files are written only inside the answering process's own channel folder, whatever name a request asks
// for, and hold at most 1 MiB of answer. Any connection may send an answer: answers to names that no
// question is known to wait on (neither a requester of this process nor one of the latest 16 questions of
// trigger processes) are kept at most 8 at once, the oldest removed first; a requester removes its reply
// file when it stops waiting, whatever came. Failures print a text of the "ireq_lib" catalogue; functions
// answer 0 for success and 1 for failure. All state is process-wide and unguarded: one request runs at a
// time.
#ifndef WQWEB_IREQ_CHANNEL_H
#define WQWEB_IREQ_CHANNEL_H

#include <cstddef>

#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "platform/vcstore/vob/types/vob_cb_trig.h"

extern "C" {

// A listener callback: a request text and the argument registered with it; the result is not read.
typedef int (*ireq_callback_t)(const char* text, void* argument);

typedef struct ireq_listener_s {
  vob_cb_trig_action_proc_t proc;
  char file[256];
  int interval;
} ireq_listener_t;

int ireq_listener_start(ireq_callback_t callback, void* argument);
void ireq_listener_stop(void);
void file_callback(int action, const char* file_name);
int ireq_channel_present(void);
int ireq_listener_get(ireq_listener_t* out);
int ireq_set_inprocess_callback(ireq_callback_t callback, void* argument);

// The requester's wait of `seconds` of the scaled clock between two looks for its reply file: 1 to go on
// waiting, 0 when nobody can answer any more (the requester then fails at once, printing nothing); null (the
// default) sleeps.
typedef int (*ireq_wait_hook_t)(int seconds);
void ireq_set_wait_hook(ireq_wait_hook_t hook);
// Asked with a question's text (its MsgConnection, MsgSeqID and TimeOut added) before a requester of this
// process hands it to the listener: 1 lets it go on; 0 means the gate has answered the requester already
// (an "Error" response to the question's reply file), which then reads that answer at once. Null (the
// default) lets every question through.
typedef int (*ireq_question_gate_t)(const char* text);
void ireq_set_question_gate(ireq_question_gate_t gate);
// 1 while a question of this process is open: a requester waits for its answer, or a question is being
// handed to the listener (which may hold it until the answer comes); else 0.
int ireq_question_open(void);

// Protocol and version are not used: the request names them. 0 with *reply the answer, or 1.
int ireq_request_send(const char* protocol, const char* version, stg_area_t area, ireq_msg_t* request,
                      ireq_msg_t** reply, int timeout);
int ireq_response_send(const char* text, const char* file_name);

// A new reply file name in the listening process's channel folder (only the name is kept): 0, or 1.
int ireq_make_reply_filename(char* buffer, size_t size);
int ireq_file_exists(const char* name);
// 0 and the file's text (NULL when there is no file), or 1 without an area.
int ireq_read_file(const char* name, stg_area_t area, char** text);
int ireq_write_file(const char* name, const char* text);
// 0 when the file is gone afterwards.
int ireq_remove_file(const char* name);

}  // extern "C"

#endif  // WQWEB_IREQ_CHANNEL_H
