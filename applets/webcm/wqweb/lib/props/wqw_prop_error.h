// Internal errors of the XML property requests' own classes, which answer status codes instead of keeping a
// WCM_Status: recorded as every web operation records one (wqw_rpc_pool.h), and answered as 1072.
//   if (selector.empty()) return WQW_PROP_INTERNAL_ERROR();
#ifndef WQWEB_PROPS_WQW_PROP_ERROR_H
#define WQWEB_PROPS_WQW_PROP_ERROR_H

// Records the internal error at `file` and `line`; answers 1072.
int wqw_prop_internal_error(const char* file, int line);

#define WQW_PROP_INTERNAL_ERROR() wqw_prop_internal_error(__FILE__, __LINE__)

#endif  // WQWEB_PROPS_WQW_PROP_ERROR_H
