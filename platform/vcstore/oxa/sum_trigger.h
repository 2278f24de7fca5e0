// Triggers the library fires around an operation of the Oxa process. Each names the objects of its
// operation; fire_preop runs before the operation's effect stands (a non-zero code vetoes it) and
// fire_postop after, on the operation's object. The stand-in installs no trigger programs for them: both
// answer 0, unless the test aid fails them ("SUM_TriggerBase::fire_preop", "SUM_TriggerBase::fire_postop").
#ifndef VCSTORE_SUM_TRIGGER_H
#define VCSTORE_SUM_TRIGGER_H

#include "platform/vcstore/oxa/sum_oxa.h"

class SUM_TriggerBase {
 public:
  virtual ~SUM_TriggerBase() = default;
  SUM_TriggerBase(const SUM_TriggerBase&) = delete;
  SUM_TriggerBase& operator=(const SUM_TriggerBase&) = delete;

  // 1072 for a trigger whose operation names no objects.
  virtual int fire_preop();
  virtual int fire_postop(const SUM_VobObject& object);

 protected:
  SUM_TriggerBase() = default;
  // Whether the trigger names the objects of its operation.
  virtual bool complete() const = 0;
};

// The completion of a baseline making: the stream and the baselines made.
class SUM_TrigMkBlComplete : public SUM_TriggerBase {
 public:
  SUM_TrigMkBlComplete(const SUM_Stream& stream, const SUM_BaselineList& created)
      : stream_(stream), created_(created) {}

 protected:
  bool complete() const override { return !stream_.is_null() && !created_.is_empty(); }

 private:
  SUM_Stream stream_;
  SUM_BaselineList created_;
};

#endif  // VCSTORE_SUM_TRIGGER_H
