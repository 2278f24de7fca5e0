/*
 * Maps a filter's name to its shared instance, which the caller must not delete. The match is case
 * sensitive and covers the whole text, so "ANY" alone gives null.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_names.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_any.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_interesting.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/node_filter_not_obsolete.h"

const NodeFilter* node_filter_from_text(const char* text) {
  // strcmp must not be given a null pointer.
  if (text == nullptr) return nullptr;
  if (std::strcmp(text, "NodeFilter.ANY") == 0) return &NodeFilterAny::instance();
  if (std::strcmp(text, "NodeFilter.INTERESTING") == 0) return &NodeFilterInteresting::instance();
  if (std::strcmp(text, "NodeFilter.NOT_OBSOLETE") == 0) return &NodeFilterNotObsolete::instance();
  return nullptr;
}
