// The storage-area check every command record of the facade goes through.
#ifndef WQWEB_WQW_CMD_AREA_H
#define WQWEB_WQW_CMD_AREA_H

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

// Command records take the pool's storage area; the heap marker is not one the commands may use, and handing
// it over prints a plain message.
void wqw_check_cmd_area(WCM_MemPool& pool);

#endif  // WQWEB_WQW_CMD_AREA_H
