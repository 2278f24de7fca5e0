// Checkouts as steps of another command's change, and their cancelling by a view's removal.
//
// An element made, checked out and checked in (cmd_utl_mkelem) is one change: the making holds the copy
// area's record and the repositories, in the fixed order (cmd_change_batch.h), and the checkout and the
// check-in run inside that hold, joining its transactions. The triggers that decide (refuse, ask) ran before
// the making held anything, so that a question waits with nothing held; inside, the checkout and the
// check-in run only the triggers that act on the element. What follows a landed change (the checked-in text
// taking the file's name, the notes going, the triggers after each step) waits in a LaterSteps until the
// making's change landed.
#ifndef VCSTORE_CHECKOUT_IN_CHANGE_H
#define VCSTORE_CHECKOUT_IN_CHANGE_H

#include <functional>
#include <string>
#include <vector>

// cmd_checkout.h's records.
struct cmd_checkout_args_s;
struct cmd_checkin_args_s;

namespace vcstore {

struct VobRecord;
struct CheckoutRow;

// What a caller runs, in order, once its change landed.
class LaterSteps {
 public:
  // A step that brings the copy area in step with the change (a file placed, a note dropped): its failure is
  // a warning (after_change), the change standing and the note left for the area's next opening.
  void follow(std::function<void()> step) { steps_.push_back({std::move(step), true}); }
  // Triggers after a step: a refusal (or a question not answered with a message) fails the caller, as it
  // fails a command whose change landed before it.
  void trigger(std::function<void()> step) { steps_.push_back({std::move(step), false}); }
  // Runs the steps in the order given, for the entry point `name`: every step that brings the copy area in
  // step runs; a refusing trigger ends the triggers after it, and its failure ends the run.
  void run(const char* name);

 private:
  struct Step {
    std::function<void()> body;
    bool follows;
  };
  std::vector<Step> steps_;
};

// cmd_checkout and cmd_checkin as steps of the caller's change (the caller holds the copy area's record and
// the repositories, in a read snapshot scope so that the area's handles share the held connection): the same
// checks and results; no text is written into the file (the caller's file is what the check-in stores),
// and what follows the change waits in `later`.
int checkout_in_change(cmd_checkout_args_s* args, LaterSteps& later);
int checkin_in_change(cmd_checkin_args_s* args, LaterSteps& later);

// Ends a checkout as a cancelled one: the checked-out version goes with the merge arrows that point at it,
// the element records the cancel, and the activity's change set drops the version. The caller holds the
// repository and the project repository of the activity's change set.
void cancel_checkout(const VobRecord& r, const CheckoutRow& c);

}  // namespace vcstore

#endif  // VCSTORE_CHECKOUT_IN_CHANGE_H
