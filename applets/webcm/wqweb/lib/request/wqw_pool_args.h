// Request arguments copied into the request's pool, so that each value outlives the next line the parser
// reads.
#ifndef WQWEB_WQW_POOL_ARGS_H
#define WQWEB_WQW_POOL_ARGS_H

class WCM_MemPool;
class WCM_Status;
class SUM_String;
class WQW_ReqArgsParser;

// The value of the required argument `name` as a pool copy, or NULL (the status says why). Nothing is read
// while the status holds a failure, so a run of reads stops at the first missing or wrong argument and keeps
// the parser's status for it.
char* wqw_pool_arg(WQW_ReqArgsParser& args, const char* name, WCM_MemPool& pool, WCM_Status& status);
// The same for a comment, every "%0A" in it made a line feed.
char* wqw_pool_comment(WQW_ReqArgsParser& args, const char* name, WCM_MemPool& pool, WCM_Status& status);

// Reads "ViewUuid" and the copy-area root of that view: false with the status set when either fails.
bool wqw_read_view_root(WQW_ReqArgsParser& args, SUM_String& root, WCM_Status& status);

#endif  // WQWEB_WQW_POOL_ARGS_H
