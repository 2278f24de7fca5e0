// A unit of work of the activity-based change process: either an activity of a project repository or a
// change-request record bound (or to be bound) to one. It names the work item, turns it into a selector and
// back, looks up the other side of the link once and on demand, compares two work items and reports
// mastership. A record's selector reads <id=DEFCT00000001;type=Defect;userdb=DEFCT;dbset=> (the database
// set is always written empty); an activity's is the libraries' selector of its object.
//
// Codes: 0 ok, 1001 error (a record of a suspended project), 1002 not found, 1072 invalid use; the others
// come from the libraries unchanged.
#ifndef WQWEB_WQW_COMMON_ACTIVITY_H
#define WQWEB_WQW_COMMON_ACTIVITY_H

#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/view/sum_string_list.h"

class WQW_CommonActivity {
 public:
  enum Kind { KIND_OXA_ACTIVITY = 0, KIND_ZR_ENTITY = 1, KIND_NULL = 2 };

  WQW_CommonActivity();
  // The view is borrowed; it serves to find a record's project for the suspension test.
  WQW_CommonActivity(const SUM_Activity& activity, const SUM_View* view);
  WQW_CommonActivity(const SUM_ZREntityID& record, const SUM_View* view);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == KIND_NULL; }
  int name(SUM_String& out) const;
  int headline(SUM_String& out) const;
  int selector(SUM_String& out) const;
  // The record of either kind (an activity's bound record, looked up once): 1002 when there is none.
  int zr_entity(SUM_ZREntityID& out);
  // The activity of either kind (a record's bound activity, looked up once): 1002 when there is none, 1001
  // when the record's project is suspended.
  int oxa_activity(SUM_Activity& out);
  int is_bound(int& bound);
  int is_equivalent_to(WQW_CommonActivity& other, bool& equivalent);
  bool operator==(const WQW_CommonActivity& other) const;
  bool operator!=(const WQW_CommonActivity& other) const { return !(*this == other); }
  int get_vob_object(WQW_WQase::VobObjectInfo& info);
  int get_zr_mastership_properties(int& replicated, SUM_String& first, SUM_String& second);
  int get_oxa_mastership_properties(int& replicated, SUM_String& first, SUM_String& second);

  // An activity selector, else a record selector; "" gives a null common activity. A failure leaves `out`
  // as it was.
  static int construct_from_selector(const char* selector, WQW_CommonActivity& out, const SUM_View* view);

 private:
  int zr_entity_selector(SUM_String& out) const;
  static int zr_entity_construct_from_selector(const char* selector, SUM_ZREntityID& out);
  int chk_for_suspended_project_err();
  int misuse(int line) const;

  Kind kind_;
  SUM_ZREntityID record_;
  SUM_Activity activity_;
  int linked_known_;
  const SUM_View* view_;
};

// Text helpers over SUM_String and SUM_StringList.
// The pieces between occurrences of `separator`, empty pieces left out.
void split_delimited(const SUM_String& text, const char* separator, SUM_StringList& out);
SUM_String strip_prefix(const SUM_String& text, const char* prefix);
SUM_String strip_suffix(const SUM_String& text, const char* suffix);
// Name and value around the first `separator`; false when there is none.
bool split_at_first(const SUM_String& text, const char* separator, SUM_String& name, SUM_String& value);
// The libraries' hexadecimal head and tail conversions into at most 765 characters; "" when they fail.
SUM_String extract_head_string(const SUM_String& text);
SUM_String extract_tail_string(const SUM_String& text);

#endif  // WQWEB_WQW_COMMON_ACTIVITY_H
