/*
 * Compares the pool's area with the heap marker; the caller gets no result and carries on either
 * way.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"

#include "platform/vcstore/base/imsg.h"

void wqw_check_cmd_area(WCM_MemPool& pool) {
  if (pool.get_area() == STG_HEAP_AREA) {
    imsg_print(IMSG_KIND_PLAIN, "*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n",
               IMSG_NO_CATALOGUE);
  }
}
