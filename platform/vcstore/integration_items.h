// What a deliver or rebase in progress keeps beside its integration record, in the project repository's
// "meta.db": the elements it merges (their repository, element, the version merged in and whether the
// merge is done), in the order they are merged, and the objects it integrates (activities or baselines).
// What a completed deliver brought into a target stream is remembered per object, so that a later deliver
// offers only what is new. These functions run under the site lock and fail by throwing VcsError.
#pragma once

#include "platform/vcstore/site_registry.h"

#include <string>
#include <vector>

namespace vcstore {

struct IntegrationItem {
  std::string vob;  // the tag of the repository holding the element
  long long element = 0, from_version = 0;
  int mtype = 0;  // the element's kind (2 folder, 5 file)
  bool merged = false;
};

void write_integration_items(const VobRecord& r, long long stream, const std::vector<IntegrationItem>& items);
std::vector<IntegrationItem> integration_items(const VobRecord& r, long long stream);
void set_item_merged(const VobRecord& r, long long stream, size_t index);

void write_integration_sources(const VobRecord& r, long long stream, const std::vector<long long>& objects);
std::vector<long long> integration_sources(const VobRecord& r, long long stream);

// Drops the items and sources of the stream's operation.
void remove_integration_items(const VobRecord& r, long long stream);

void mark_delivered(const VobRecord& r, long long object, long long target_stream);
bool is_delivered(const VobRecord& r, long long object, long long target_stream);

}  // namespace vcstore
