// Test aid: the setting VCSTORE_FAIL=call[@n][=code] makes the n-th call (default the first) of the entry
// point `call` in this process fail once with `code` (default 1001). Several settings may be given,
// separated by commas. Entry points ask fail_point with their own name as they start.
#ifndef VCSTORE_VCS_FAIL_H
#define VCSTORE_VCS_FAIL_H

namespace vcstore {

// 0, or the code this call of the entry point must fail with (errno is then set to EIO).
int fail_point(const char* call);

}  // namespace vcstore

#endif  // VCSTORE_VCS_FAIL_H
