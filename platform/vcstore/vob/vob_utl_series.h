// vob_utl_set_series_next_op_cached: a run of operations a client sends in several requests (a series of
// checkouts or check-ins) shares one id, so that what the repositories looked up for one request may serve
// the next. The process keeps the ids of the series that are open.
#ifndef VCSTORE_VOB_UTL_SERIES_H
#define VCSTORE_VOB_UTL_SERIES_H

#ifdef __cplusplus
#include <string>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The series id field: at most 50 characters and a zero byte.
enum { VOB_UTL_SERIES_ID_SIZE = 51 };

// One operation of a series. `first`: the series starts; an empty `series_id` then gets a new id (which the
// caller hands to its client), a given one names the series. Other calls name the series by `series_id`.
// `last`: the series ends (first and last together: a series of one, never kept). 0; 1072 for a NULL field
// or one not ended within its 51 bytes. At most 64 series stay open in a process; opening another forgets the
// oldest (a series whose last operation never comes must not be kept for ever).
int vob_utl_set_series_next_op_cached(int first, int last, char* series_id);

#ifdef __cplusplus
}

namespace vcstore {
// Test aid: whether the series of that id is open in this process.
bool series_is_open(const std::string& id);
}  // namespace vcstore
#endif

#endif
