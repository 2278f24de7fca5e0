// What a response asks, for its "Status" part, of whoever captured the messages the libraries printed while
// the operation ran: whether a warning or an error is among them, and all of them as one text.
#ifndef WQWEB_WQW_MESSAGE_SOURCE_H
#define WQWEB_WQW_MESSAGE_SOURCE_H

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

class WQW_MessageSource {
 public:
  // True when a warning or an error was captured.
  virtual bool has_non_ok_messages() const = 0;
  // Every captured text joined in arrival order, or NULL when there is none. The text belongs to the source
  // or to `pool`, and lives at least until the response's "Status" part is written.
  virtual const char* all_messages_text(WCM_MemPool& pool) = 0;

 protected:
  virtual ~WQW_MessageSource() = default;
};

#endif  // WQWEB_WQW_MESSAGE_SOURCE_H
