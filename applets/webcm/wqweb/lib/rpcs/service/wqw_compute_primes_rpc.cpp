#include "applets/webcm/wqweb/lib/rpcs/service/wqw_compute_primes_rpc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/request/wqw_client_wait.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/envsettings/env_setting.h"

namespace {

const char k_class[] = "WQW_ComputePrimesRpc";

const envsettings::NumberSetting k_max_count("WQRC_PRIMES_MAX_COUNT", {0, INT_MAX},
                                             WQW_ComputePrimesRpc::k_default_max_count);
const envsettings::NumberSetting k_max_body_size("WQRC_PRIMES_MAX_BODY_SIZE", {0, INT_MAX},
                                                 WQW_ComputePrimesRpc::k_default_max_body_size);

}  // namespace

int WQW_ComputePrimesRpc::max_count() { return static_cast<int>(k_max_count.value()); }

int WQW_ComputePrimesRpc::max_body_size() { return static_cast<int>(k_max_body_size.value()); }

void WQW_ComputePrimesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const int count = args.integer("primeCount", INT_MIN, max_count());
  const int period = args.integer("periodInSeconds");
  const int body_size = args.integer("bodySize", INT_MIN, max_body_size());
  if (!args.ok()) return;

  // One body for every part. It is plain ASCII, so it goes out as the frame's default type says without
  // being converted again for each part.
  char* body = nullptr;
  if (body_size > 0) {
    body = static_cast<char*>(pool()->alloc(static_cast<unsigned>(body_size)));
    if (body == nullptr) {
      WQW_RPC_INTERNAL_ERROR(*status());
      return;
    }
    std::memset(body, '\n', static_cast<size_t>(body_size));
  }
  for (int i = 0; i < count; ++i) {
    WQW_MultipartData part("PrimeFound", wqw_mp::TEXT_PLAIN_UTF8, nullptr, body != nullptr ? body : "",
                           body != nullptr ? body_size : 0);
    part.add_header_long("Ordinal", i);
    part.add_header_long("Prime", i);
    // Nobody reads a failed stream, nor the stream of a client gone during a pause: no more parts, and no
    // more pauses.
    if (write_part(part, true) || !wqw_client_wait(period)) break;
  }
}
