// vob_utl_set_series_next_op_cached: the series a client splits a long selection into (an uncheckout of many
// files over several requests) is announced operation by operation, so that the repository's triggers see
// one series: the first operation of a series, the last, or one in between. The state is process-wide and
// read by the next command that runs.
#ifndef VCSTORE_VOB_UTL_SERIES_H
#define VCSTORE_VOB_UTL_SERIES_H

#ifdef __cplusplus
extern "C" {
#endif

// The longest series id, without its terminating zero.
enum { VOB_UTL_SERIES_ID_MAX = 50 };

// Announces the next operation. `id` is a buffer of VOB_UTL_SERIES_ID_MAX + 1 bytes: an operation that
// starts a series (`first`) with an empty id gets a new id of 32 lower-case hex digits written into it, which
// the caller hands to the later requests of the series; an id longer than the maximum is cut. 0; 1072 for a
// null buffer.
int vob_utl_set_series_next_op_cached(int first, int last, char* id);

// What the last call announced (for tests and the triggers): the flags and the id.
typedef struct vob_utl_series_state_s {
  int first;
  int last;
  char id[VOB_UTL_SERIES_ID_MAX + 1];
  unsigned long calls;  // calls since the process started
} vob_utl_series_state_t;
void vob_utl_get_series_state(vob_utl_series_state_t* out);

#ifdef __cplusplus
}
#endif

#endif
