/*
 * Keeps one metering callback for TCP and one for UDP and hands clients to the matching one. Both
 * pointers change together under one mutex, and null means no metering.
 */
#include "lib/tavrpcsvc/clnt/clnt_meter.h"

#include "lib/pellutil/thr.h"

namespace {

thr_mutex_t g_meter_lock;
ks_client_meter_fn g_tcp_meter = nullptr;
ks_client_meter_fn g_udp_meter = nullptr;

void run(ks_client_meter_fn *which, uint32_t prog, uint32_t vers, CLIENT *client) {
  thr_mutex_lock(&g_meter_lock);
  // The pointer is copied under the mutex, so a callback replaced just afterwards can still run
  // once more.
  ks_client_meter_fn fn = *which;
  thr_mutex_unlock(&g_meter_lock);
  // Outside the mutex: a callback may create clients itself.
  if (fn) fn(prog, vers, client);
}

}  // namespace

void ks_client_metering_enable(ks_client_meter_fn tcp, ks_client_meter_fn udp) {
  thr_mutex_lock(&g_meter_lock);
  g_tcp_meter = tcp;
  g_udp_meter = udp;
  thr_mutex_unlock(&g_meter_lock);
}

void ks_client_metering_disable() { ks_client_metering_enable(nullptr, nullptr); }

void ks_clnt_meter_tcp(uint32_t prog, uint32_t vers, CLIENT *client) {
  run(&g_tcp_meter, prog, vers, client);
}
void ks_clnt_meter_udp(uint32_t prog, uint32_t vers, CLIENT *client) {
  run(&g_udp_meter, prog, vers, client);
}
