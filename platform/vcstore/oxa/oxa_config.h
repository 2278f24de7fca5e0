// Config specs generated from streams. A stream's rules stand between the lines "oxa" and "end oxa":
//
//   oxa
//   # baseline <selector>                         one per baseline the stream's configuration rests on
//   select * checkedout
//   select * latest /trunk/<stream>               a development stream's own branch
//   select <path> version <version id> newbranch <stream>    each version of its foundation baselines
//   select * latest /trunk newbranch <stream>     (an integration stream: select * latest /trunk)
//   end oxa
//
// A development stream's configuration rests on its foundation, an integration stream's on its recommended
// baselines; so a new recommended baseline puts the integration stream's views out of sync until their spec
// is set again from the stream.
#ifndef VCSTORE_OXA_CONFIG_H
#define VCSTORE_OXA_CONFIG_H

#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

namespace vcstore {

// The stream's generated block, "oxa" and "end oxa" lines included. A process keeps the blocks it made last:
// while a block holds, the same text object comes back (SharedText::source).
SharedText stream_config_rules(const VobRecord& pvob, long long stream);
// The generated block followed by the user's own lines of `spec` (those outside any "oxa" block).
std::string augment_config_spec(const std::string& generated, const std::string& spec);
// Whether the "oxa" block of `spec` is the generated block. The answers a thread gave last are found again by
// the two texts' objects (SharedText::source), never by comparing the texts: a stream's view holds a rule a
// file, and a request asks at every item it names.
bool config_spec_in_sync(const SharedText& generated, const SharedText& spec);
// Splits a spec's user lines (outside "oxa" blocks) into version rules and load rules (lines that begin,
// after blanks and tabs, with "load"); a last line without a line end gets one.
void config_spec_user_text(const std::string& spec, std::string& version_rules, std::string& load_rules);

// The versions the stream's rules select under the component's root folder (its repository's dbids).
std::vector<long long> stream_component_versions(const VobRecord& pvob, long long stream,
                                                 long long component);

// A stream's Oxa view of that stream selector: the repository and the stream (false when it names none).
bool stream_of_selector(const std::string& selector, VobRecord& pvob, long long& stream);

// Change sets follow checkouts made through an Oxa view with a current activity (its selector): a checkout
// adds its version, a checkin puts the new version in its place, an uncheckout takes it out. No activity
// (an empty selector, or one that names no activity) changes nothing.
void change_set_checkout(const std::string& activity, const std::string& vob_tag, long long version);
void change_set_checkin(const std::string& activity, const std::string& vob_tag, long long checkout,
                        long long version);
void change_set_uncheckout(const std::string& activity, const std::string& vob_tag, long long checkout);
// The project repository holding the change set of that activity selector: false when it names none.
bool change_set_repository(const std::string& activity, VobRecord& pvob);

}  // namespace vcstore

#endif  // VCSTORE_OXA_CONFIG_H
