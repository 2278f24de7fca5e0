// A scope of the object library's object cache: made with a mode before a run of object reads and dropped
// after them. The stand-in reads the repository at every call and keeps no object cache, so the scope has
// no effect.
#ifndef VCSTORE_SUM_CACHE_CONTROL_H
#define VCSTORE_SUM_CACHE_CONTROL_H

class SUM_CacheControl {
 public:
  explicit SUM_CacheControl(int mode) : mode_(mode) {}
  SUM_CacheControl(const SUM_CacheControl&) = delete;
  SUM_CacheControl& operator=(const SUM_CacheControl&) = delete;

  int mode() const { return mode_; }

 private:
  int mode_;
};

#endif  // VCSTORE_SUM_CACHE_CONTROL_H
