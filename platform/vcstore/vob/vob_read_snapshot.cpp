/*
 * Takes the site lock, then a read snapshot and the fail setting; the destructor undoes both
 * before lock_ is destroyed.
 */
#include "platform/vcstore/vob/vob_read_snapshot.h"

#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"

VobReadSnapshot::VobReadSnapshot() : lock_(vcstore::site_mutex()) {
  vcstore::begin_site_read_snapshot();
  vcstore::hold_fail_setting();
}

VobReadSnapshot::~VobReadSnapshot() {
  vcstore::release_fail_setting();
  vcstore::end_site_read_snapshot();
}
