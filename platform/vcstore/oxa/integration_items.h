// What a deliver or rebase in progress keeps beside its integration record, in the project repository's
// "meta.db": the elements it merges (their repository, element, the version merged in and whether the
// merge is done), in the order they are merged, and the objects it integrates (activities or baselines).
// What a completed deliver brought into a target stream is remembered per object, so that a later deliver
// offers only what is new. These functions run under the site lock and fail by throwing VcsError.
#ifndef VCSTORE_INTEGRATION_ITEMS_H
#define VCSTORE_INTEGRATION_ITEMS_H

#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_registry.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vcstore {

struct IntegrationItem {
  std::string vob;  // the tag of the repository holding the element
  long long element = 0, from_version = 0;
  int mtype = 0;  // the element's kind (2 folder, 5 file)
  bool merged = false;
};

// The elements an operation merges, gathered from versions: one item per element, the latest version of
// the element's branch that the versions hold.
class IntegrationItemSet {
 public:
  // Adds the checked-in versions (dbids in `holder`).
  void add(const VobRecord& holder, const std::vector<long long>& versions);
  // Folders first, so that a file's new name is in place before the file is merged.
  std::vector<IntegrationItem> ordered() const;

 private:
  std::map<std::pair<std::string, long long>, IntegrationItem> by_element_;
};

void write_integration_items(const VobRecord& r, long long stream, const std::vector<IntegrationItem>& items);
std::vector<IntegrationItem> integration_items(const VobRecord& r, long long stream);
void set_item_merged(const VobRecord& r, long long stream, size_t index);

void write_integration_sources(const VobRecord& r, long long stream, const std::vector<long long>& objects);
std::vector<long long> integration_sources(const VobRecord& r, long long stream);

// The current activity (a selector, "" for none) the operation's view had before the operation made its
// integration activity current; "" when none was kept.
void keep_previous_activity(const VobRecord& r, long long stream, const std::string& activity);
std::string previous_activity(const VobRecord& r, long long stream);

// Drops the items, sources and kept activity of the stream's operation.
void remove_integration_items(const VobRecord& r, long long stream);

// A delivered baseline.
void mark_delivered(const VobRecord& r, long long object, long long target_stream);
bool is_delivered(const VobRecord& r, long long object, long long target_stream);

// The checked-in versions of the activity's change set, and whether it holds a checkout.
std::vector<ChangeSetEntry> checked_in_work(const VobRecord& r, long long activity, bool* has_checkout);
// An activity's work is delivered version by version: the versions of its change set up to the version
// of each element that the completed deliver merged. Work checked in later is delivered by a later deliver.
void mark_work_delivered(const VobRecord& r, long long activity, const std::vector<IntegrationItem>& items,
                         long long target_stream);
bool has_undelivered_work(const VobRecord& r, long long activity, long long target_stream);

}  // namespace vcstore

#endif  // VCSTORE_INTEGRATION_ITEMS_H
