// One web request run in process through the web library, as the request entry runs it: the request made
// from a GET query, the operation made by the factory, and the response written into a stream that only
// counts its bytes, or kept whole when the caller wants to check it.
#ifndef BENCH_IN_PROCESS_REQUEST_H
#define BENCH_IN_PROCESS_REQUEST_H

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_request.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"

namespace bench {

// A stream buffer that discards what is written and counts it.
class CountingBuffer : public std::streambuf {
 public:
  long bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++bytes;
    return traits_type::not_eof(c);
  }
};

// Runs the request of the query; the response's size in bytes, or -1 when the request failed or ended with a
// status other than 0. With `text`, the response is kept there.
inline long run_in_process(const std::string& query, WQW_WQase* facade, std::string* text = nullptr) {
  WCM_MemPool pool;
  std::istringstream in;
  WCM_Variables variables;
  variables["REQUEST_METHOD"] = "GET";
  variables["QUERY_STRING"] = query;
  WQW_Request request(0, nullptr, in, variables, pool);
  WCM_Status status;
  CountingBuffer counting;
  std::ostringstream kept;
  std::ostream discard(&counting);
  std::ostream& out = text != nullptr ? static_cast<std::ostream&>(kept) : discard;
  if (!run_rpc(&request, nullptr, &pool, &status, &out, facade) || status.status() != 0) return -1;
  if (text != nullptr) *text = kept.str();
  return text != nullptr ? static_cast<long>(text->size()) : counting.bytes;
}

}  // namespace bench

#endif  // BENCH_IN_PROCESS_REQUEST_H
