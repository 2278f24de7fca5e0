// The SUM_ object model's stream class, as far as the site goes: the split of an Oxa view's config spec.
// Streams keep no rules of their own here yet, so an Oxa view's config spec holds only the rules its users
// gave it: every line beginning (after blanks and tabs) with "load" is a load rule, every other line a
// version rule.
#ifndef VCSTORE_SUM_STREAM_H
#define VCSTORE_SUM_STREAM_H

#include "platform/vcstore/view/sum_view.h"

class SUM_Stream {
 public:
  // The user-given version rules and load rules of a config spec, each line with its line end (a last line
  // without one gets one): 0.
  static int config_spec_user_text(const SUM_String& spec, SUM_String& version_rules, SUM_String& load_rules);
};

#endif  // VCSTORE_SUM_STREAM_H
