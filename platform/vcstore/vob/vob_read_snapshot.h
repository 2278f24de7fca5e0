// A scope in which the repository calls of this thread read one snapshot of the site: a long read-only walk
// (a version tree of many thousand versions) then pays for one read transaction per file instead of one
// per statement. The scope holds the site lock, so no other thread of the process uses the connections
// meanwhile; another process's changes become visible when the scope ends. A change made inside the scope
// ends the snapshot of its file first and lands at once, as it would without the scope; the reads after it
// see that change, in a new snapshot. The copy areas opened inside the scope share one connection each to
// its end (every handle of an area reads and changes it through that connection, in its snapshot), and a
// copy-area root's resolved form is worked out once for the scope. The test aid's failure setting
// (vcs_fail.h) is read once, as the scope begins.
#ifndef VCSTORE_VOB_READ_SNAPSHOT_H
#define VCSTORE_VOB_READ_SNAPSHOT_H

#include <mutex>

class VobReadSnapshot {
 public:
  VobReadSnapshot();
  ~VobReadSnapshot();
  VobReadSnapshot(const VobReadSnapshot&) = delete;
  VobReadSnapshot& operator=(const VobReadSnapshot&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

#endif  // VCSTORE_VOB_READ_SNAPSHOT_H
