// ks_system: the libraries' start-up and the web switches of a server process: library start-up, web GUI
// mode, prompting through the web channel. The switches are process-wide and only recorded: the calls that
// consult them come with the operations that prompt.
#ifndef VCSTORE_KS_SYSTEM_H
#define VCSTORE_KS_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

// Starts the libraries for the process; later calls do nothing more. Answers 0.
int ks_system_init(void);
// Web GUI mode on (non-zero) or off.
void ks_set_web_gui(int on);
// Prompts go through the web channel (non-zero) or to the console.
void ks_set_web_wqprompt(int on);

// What was set: 1 or 0.
int ks_system_initialized(void);
int ks_web_gui(void);
int ks_web_wqprompt(void);

#ifdef __cplusplus
}
#endif

#endif
