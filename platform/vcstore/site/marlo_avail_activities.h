// The callback holders through which the integration library hands out the change-request records a user
// can work on in a stream (CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings): first the column headings
// with the position of the headline column, then each record with its column values in the order of the
// headings. Each holder keeps a function, the caller's user data and the values of one call; the library
// stores the values, then calls the function with the holder and an error flag, which the function sets to
// 1 when its handler failed (the library then stops and answers 1001), else 0.
#ifndef VCSTORE_MARLO_AVAIL_ACTIVITIES_H
#define VCSTORE_MARLO_AVAIL_ACTIVITIES_H

#include "platform/vcstore/site/zr_entity_id.h"
#include "platform/vcstore/view/sum_string_list.h"

class CMarlo_CA_GetAvailActivitiesHeadingsCB;
class CMarlo_CA_GetAvailActivitiesWithHeadingsCB;
typedef void (*CMarlo_CA_HeadingsProc)(CMarlo_CA_GetAvailActivitiesHeadingsCB& callback, int& error);
typedef void (*CMarlo_CA_ActivityProc)(CMarlo_CA_GetAvailActivitiesWithHeadingsCB& callback, int& error);

class CMarlo_CA_GetAvailActivitiesHeadingsCB {
 public:
  CMarlo_CA_GetAvailActivitiesHeadingsCB() = default;
  CMarlo_CA_GetAvailActivitiesHeadingsCB(CMarlo_CA_HeadingsProc proc, void* user_data)
      : proc_(proc), user_data_(user_data) {}
  CMarlo_CA_HeadingsProc GetProc() const { return proc_; }
  void* GetUserData() const { return user_data_; }
  const SUM_StringList& GetHeadings() const { return headings_; }
  // The position of the headline column among the headings (-1: none).
  int GetHeadlinePosition() const { return headline_; }
  void SetValues(const SUM_StringList& headings, int headline) {
    headings_ = headings;
    headline_ = headline;
  }

 private:
  CMarlo_CA_HeadingsProc proc_ = nullptr;
  void* user_data_ = nullptr;
  SUM_StringList headings_;
  int headline_ = -1;
};

class CMarlo_CA_GetAvailActivitiesWithHeadingsCB {
 public:
  CMarlo_CA_GetAvailActivitiesWithHeadingsCB() = default;
  CMarlo_CA_GetAvailActivitiesWithHeadingsCB(CMarlo_CA_ActivityProc proc, void* user_data)
      : proc_(proc), user_data_(user_data) {}
  CMarlo_CA_ActivityProc GetProc() const { return proc_; }
  void* GetUserData() const { return user_data_; }
  const SUM_ZREntityID& GetZREntityID() const { return id_; }
  const SUM_StringList& GetColumnValues() const { return values_; }
  void SetValues(const SUM_ZREntityID& id, const SUM_StringList& values) {
    id_ = id;
    values_ = values;
  }

 private:
  CMarlo_CA_ActivityProc proc_ = nullptr;
  void* user_data_ = nullptr;
  SUM_ZREntityID id_;
  SUM_StringList values_;
};

#endif  // VCSTORE_MARLO_AVAIL_ACTIVITIES_H
