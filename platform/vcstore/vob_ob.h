// vob_ob: the repository object caches of the process. The stand-in keeps no cache of its own; the calls are
// counted, so that a server's housekeeping can be seen.
#ifndef VCSTORE_VOB_OB_H
#define VCSTORE_VOB_OB_H

#ifdef __cplusplus
extern "C" {
#endif

// Sets the cache action of every repository object cache (action, enable, flush flag). Answers 0.
int vob_ob_all_cache_action(int action, int enable, int flush);
// Closes repository handles that have been idle. Answers 0.
int vob_ob_close_idle(void);

#ifdef __cplusplus
}

namespace vcstore {
// How often each was called in this process, and the arguments of the last cache action.
int vob_ob_close_idle_count();
int vob_ob_cache_action_count();
void vob_ob_last_cache_action(int& action, int& enable, int& flush);
}  // namespace vcstore
#endif

#endif
