// SUM_StgArea: a storage area (stg.h) owned by one object, deleted with it. Results that outlive one call
// go into it, as into any area, and stay valid while the object lives.
#ifndef VCSTORE_SUM_STG_AREA_H
#define VCSTORE_SUM_STG_AREA_H

#include "platform/vcstore/base/stg.h"

class SUM_StgArea {
 public:
  // A new area (`chunk_size` 0 takes the default); area() is NULL when memory runs out.
  explicit SUM_StgArea(size_t chunk_size = 0) : area_(stg_create_area(chunk_size)) {}
  ~SUM_StgArea() { stg_delete_area(area_); }
  SUM_StgArea(const SUM_StgArea&) = delete;
  SUM_StgArea& operator=(const SUM_StgArea&) = delete;

  stg_area_t area() const { return area_; }
  bool is_null() const { return area_ == nullptr; }

 private:
  stg_area_t area_;
};

#endif  // VCSTORE_SUM_STG_AREA_H
