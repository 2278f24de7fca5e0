// The trigger-action listener and the trigger runner. A process that wants to hear from the trigger
// processes it starts registers a procedure and a request file. While the runner waits for a trigger process
// it polls that file on the calling thread, every `interval` milliseconds of the scaled clock: a file that
// appears is handed over with action 2 (the procedure reads and removes it); a file still there when the
// trigger process has ended is handed over with action 3 (left behind: the procedure removes it).
//
// Triggers are never scripts: the runner starts the stand-in's own trigger program (the setting
// VCSTORE_TRIGGER_PROGRAM, default the build's vcstore_trigger) with the question of the trigger as its one
// argument; the program inherits the environment, so IREQ_REQUEST_FILENAME names the request file.
// Process-wide state, unguarded: one command runs at a time.
#ifndef VCSTORE_VOB_CB_TRIG_H
#define VCSTORE_VOB_CB_TRIG_H

#ifdef __cplusplus
extern "C" {
#endif

enum { VOB_CB_TRIG_ACTION_GONE = 1, VOB_CB_TRIG_ACTION_REQUEST = 2, VOB_CB_TRIG_ACTION_LEFT_BEHIND = 3 };

typedef void (*vob_cb_trig_action_proc_t)(int action, const char* file);

// Registers the procedure, the file and the poll interval; a NULL procedure or file clears the registration.
// 0, or 1001 (nothing registered) for a file name of 1024 bytes or more or an interval below 1.
int vob_cb_trig_action_listener_set(vob_cb_trig_action_proc_t proc, const char* file, int interval_ms);

// Runs the trigger program on `question` and waits for it, polling the registered file meanwhile. 0 and the
// program's exit status (a program ended by a signal counts 128 + the signal), or 1001 when it cannot start.
int vob_cb_trig_run(const char* question, int* exit_status);

#ifdef __cplusplus
}
#endif

#endif
