// "WQW_WQase::compute_primes_rpc": a load-test operation that exercises the response path. Arguments, all
// required, in order: primeCount (number of parts), periodInSeconds (pause after each part, a wait on the
// client's behalf, wqw_client_wait.h: at most an hour of the stand-in's clock; 0 or less: none), bodySize
// (newlines in each part's body; 0 or less: none).
// An absent rpcargs reads as an empty one (primeCount is then missing).
//
// Reply: primeCount parts "PrimeFound", each flushed as soon as it is written, with the headers "Ordinal" and
// "Prime", both the part's index from 0 (it computes no primes), and bodySize newlines as body. No part for a
// count of 0 or less. The status stays 0.
//
// The count and the body size are bounded before anything is allocated or written: beyond the settings
// WQRC_PRIMES_MAX_COUNT (default 100000) and WQRC_PRIMES_MAX_BODY_SIZE (default 16 MiB) the request is
// refused with 1001 and "wqw_rpcs" 0 naming the argument, and no part. The parts stop, pauses included, once
// the response stream has failed or the client has gone.
#ifndef WQWEB_RPCS_WQW_COMPUTE_PRIMES_RPC_H
#define WQWEB_RPCS_WQW_COMPUTE_PRIMES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_ComputePrimesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::compute_primes_rpc"; }
  void send_response_body() override;

  enum { k_default_max_count = 100000, k_default_max_body_size = 16 * 1024 * 1024 };
  // The bounds in force: the settings (a number from 0), else the defaults.
  static int max_count();
  static int max_body_size();
};

#endif  // WQWEB_RPCS_WQW_COMPUTE_PRIMES_RPC_H
