// nt_sync: the portability layer's process-wide critical section and the question whether a program file is
// a GUI or a console program.
#ifndef VCSTORE_NT_SYNC_H
#define VCSTORE_NT_SYNC_H

#ifdef __cplusplus
extern "C" {
#endif

// One process-wide section; the holder may enter it again (each enter needs its leave).
void nt_enter_critical_section(void);
void nt_leave_critical_section(void);

// Answers 1 and sets *is_gui when the program file at `path` can be read: every program of this platform is
// a console program (0). Answers 0, *is_gui untouched, when it cannot be read.
int nt_is_gui_app(const char* path, int* is_gui);

#ifdef __cplusplus
}
#endif

#endif
