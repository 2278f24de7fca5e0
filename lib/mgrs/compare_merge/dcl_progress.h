// Progress of a compare or merge: `total` steps, `done` so far, reported at most every `interval` seconds.
// Reporting does nothing in this system; the sessions still keep the counts.
#ifndef MGRS_COMPARE_MERGE_DCL_PROGRESS_H
#define MGRS_COMPARE_MERGE_DCL_PROGRESS_H

#include <cstdint>
#include <string>

class DCL_Status;

class DCL_Progress {
 public:
  DCL_Progress() = default;
  virtual ~DCL_Progress();
  DCL_Progress(const DCL_Progress&) = delete;
  DCL_Progress& operator=(const DCL_Progress&) = delete;

  virtual void progress(int percent, const std::string& name);
  virtual int prepare(DCL_Status& status);

  // Reports unless, not forced, there is nothing to report or the interval has not passed since the last
  // report (times from the clock of the platform, in seconds).
  void tick(int forced);

  int total = 0;
  int done = 0;
  std::int64_t interval = 2;
  std::int64_t last_report = 0;
  std::string name = "progress";
};

#endif
