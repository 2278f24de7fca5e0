// Test aid: the setting VCSTORE_FAIL=call[@n][=code] makes the n-th call (default the first) of the entry
// point `call` in this process fail once with `code` (default 1001). Several settings may be given,
// separated by commas. Entry points ask fail_point with their own name as they start.
#ifndef VCSTORE_VCS_FAIL_H
#define VCSTORE_VCS_FAIL_H

namespace vcstore {

// 0, or the code this call of the entry point must fail with (errno is then set to EIO).
int fail_point(const char* call);

// Test aid: the setting VCSTORE_KILL_AT=call@n, read once in a process, ends the process with SIGKILL just
// before the n-th change of a store (a statement that writes to a database, or begins or ends a
// transaction) made once the entry point `call` started for the first time: the process ends between two
// changes, as kill -9 would end it at that moment. With n 0 nothing ends; each change counted writes the
// line "VCSTORE_KILL_AT <count>" to standard error instead, so that a test learns how many changes an
// operation makes. Entry points arm it through fail_point.

// A moment inside a change that VCSTORE_KILL_AT may name instead of an entry point: the count of changes
// starts there as it starts at an entry point. Of a change of several repositories (site_multi_commit.h):
// `multi_commit.noted`, once the site's commit noted it, so that @1 ends the process before the first
// repository commits; `multi_commit.between`, once the first repository committed, so that @1 ends the
// process before the next one.
void kill_moment(const char* moment);

// Counts a step of a file written in steps (each block of a copy) as a change of a store for the kill aid,
// so that a process can be ended between two of them.
void count_file_change();

// While held (holds nest), the setting is read as the first hold begins and not again at every call: a long
// run of calls made in one scope that nothing else runs in (a read snapshot) does not look it up each time.
void hold_fail_setting();
void release_fail_setting();

}  // namespace vcstore

#endif  // VCSTORE_VCS_FAIL_H
