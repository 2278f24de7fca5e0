// The check on names that callers give the library's own files (trace and metering files).
#ifndef WQWEB_WQW_PATHS_H
#define WQWEB_WQW_PATHS_H

// True when name can stand as one component of a path: not empty, not "." or "..", no "/".
bool wqw_is_plain_component(const char* name);

#endif  // WQWEB_WQW_PATHS_H
