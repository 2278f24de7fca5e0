// Test aid: the setting VCSTORE_FAIL=call[@n][=code] makes the n-th call (default the first) of the entry
// point `call` in this process fail once with `code` (default 1001). Several settings may be given,
// separated by commas. Entry points ask fail_point with their own name as they start.
#ifndef VCSTORE_VCS_FAIL_H
#define VCSTORE_VCS_FAIL_H

namespace vcstore {

// 0, or the code this call of the entry point must fail with (errno is then set to EIO).
int fail_point(const char* call);

// While held (holds nest), the setting is read as the first hold begins and not again at every call: a long
// run of calls made in one scope that nothing else runs in (a read snapshot) does not look it up each time.
void hold_fail_setting();
void release_fail_setting();

}  // namespace vcstore

#endif  // VCSTORE_VCS_FAIL_H
