// pfm: the process platform. Signal inhibition brackets (pfm_inhibit/pfm_enable) and pfm_init have nothing to
// do on this platform and do nothing; exit hooks run once, in the reverse order of registration, at pfm_exit
// or at the normal end of the process.
#ifndef VCSTORE_PFM_H
#define VCSTORE_PFM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*pfm_exit_proc_t)(void);

void pfm_init(void);
void pfm_inhibit(void);
void pfm_enable(void);

// Registers a hook; answers 0, or 1062 when it cannot be kept.
int pfm_on_exit(pfm_exit_proc_t proc);
// Runs the hooks and ends the process with `status`.
void pfm_exit(int status);

#ifdef __cplusplus
}
#endif

#endif
