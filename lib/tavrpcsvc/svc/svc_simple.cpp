/*
 * Lets a server offer single procedures as plain functions, with no dispatch code of its own.
 * ks_rpc_reg walks the transports of a network type and appends one table entry for each transport
 * it registers on, with universal as the shared dispatcher. When a call arrives, universal finds
 * the entry by program, version, procedure and netid, decodes into that entry's buffer, runs the
 * routine and replies. Both sides hold g_simple_lock while they use the table.
 */
#include "lib/tavrpcsvc/svc/svc_simple.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/rpcb_clnt.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"

namespace {

struct SimpleRegistration {
  ks_simple_routine routine;
  uint32_t prog;
  uint32_t vers;
  uint32_t proc;
  SVCXPRT *xprt;
  std::string netid;
  std::vector<char> args;  // the argument buffer, the transport's default size
  xdrproc_t in_proc;
  xdrproc_t out_proc;
};

// Held while a simplified routine runs, so those routines run one at a time.
thr_mutex_t g_simple_lock;
// Created by the first registration that gets a transport handle, before universal is registered
// anywhere, so universal can dereference it without a null check.
std::vector<SimpleRegistration> *g_simple = nullptr;

constexpr const char *kPrefix = "ks_rpc_reg: ";

void universal(svc_req *rq, SVCXPRT *xprt) {
  if (rq->rq_proc == 0) {
    if (!ks_svc_sendreply(xprt, ks_xdrproc(xdr_void), nullptr)) ks_svc_log("ks_svc_sendreply failed");
    return;
  }
  thr_mutex_lock(&g_simple_lock);
  for (SimpleRegistration &reg : *g_simple) {
    if (reg.prog != rq->rq_prog || reg.vers != rq->rq_vers || reg.proc != rq->rq_proc) continue;
    // A procedure has a separate entry, with its own buffer, for each transport, so the first
    // three numbers alone may match several entries.
    if (!xprt->xp_netid || reg.netid != xprt->xp_netid) continue;
    // The buffer is reused from call to call. XDR filters allocate memory where they find a null
    // pointer, so pointers left by the previous call would be taken for usable storage.
    std::memset(reg.args.data(), 0, reg.args.size());
    if (!svc_getargs(xprt, reg.in_proc, reg.args.data())) {
      ks_svcerr_decode(xprt);
      thr_mutex_unlock(&g_simple_lock);
      return;
    }
    char *outdata = reg.routine(reg.args.data());
    // A null result normally means no reply, but a routine with the xdr_void result filter has
    // nothing to return and is still answered.
    if (outdata || reg.out_proc == ks_xdrproc(xdr_void)) {
      if (!ks_svc_sendreply(xprt, reg.out_proc, outdata))
        ks_svc_log("rpc: ks_rpc_reg trouble replying to prog %u vers %u", rq->rq_prog, rq->rq_vers);
      // Runs after the reply because the results may point into the arguments.
      svc_freeargs(xprt, reg.in_proc, reg.args.data());
    }
    thr_mutex_unlock(&g_simple_lock);
    return;
  }
  thr_mutex_unlock(&g_simple_lock);
  ks_svc_log("rpc: ks_rpc_reg: never registered prog %u vers %u", rq->rq_prog, rq->rq_vers);
}

}  // namespace

int ks_rpc_reg(uint32_t prog, uint32_t vers, uint32_t proc, ks_simple_routine routine, xdrproc_t in_proc,
               xdrproc_t out_proc, const char *nettype) {
  if (proc == 0) {
    ks_svc_log("%s can't reassign procedure number %u", kPrefix, 0u);
    return -1;
  }
  if (!nettype) nettype = "netpath";
  void *handle = ks_rpc_setconf(nettype);
  if (!handle) {
    ks_svc_log("%s: %s", kPrefix, "can't find appropriate transport");
    return -1;
  }
  bool done = false;
  thr_mutex_lock(&g_simple_lock);
  if (!g_simple) g_simple = new std::vector<SimpleRegistration>;
  while (const netconfig *nconf = ks_rpc_getconf(handle)) {
    SVCXPRT *xprt = nullptr;
    for (const SimpleRegistration &r : *g_simple)
      if (r.netid == nconf->nc_netid) xprt = r.xprt;
    size_t args_size = 0;
    if (!xprt) {
      xprt = ks_svc_tli_create(-1, nconf, nullptr, 0, 0);
      if (!xprt) continue;
      ks_rpc_sockinfo si;
      if (!ks_nconf2sockinfo(nconf, &si)) {
        ks_svc_log("%s: %s", kPrefix, "can't get protocol info");
        SVC_DESTROY(xprt);
        continue;
      }
      args_size = si.si_socktype == SOCK_STREAM ? 8192 : 8800;
    } else {
      args_size = 8800;
    }
    bool announced = false;
    for (const SimpleRegistration &r : *g_simple)
      if (r.prog == prog && r.vers == vers && r.netid == nconf->nc_netid) announced = true;
    int ok;
    // Registering procedures 1 and 2 of one program and version over udp clears the old rpcbind
    // mapping only for procedure 1; procedure 2 finds that entry and leaves the new mapping alone.
    if (!announced) {
      ks_rpcb_unset(prog, vers, nconf);
      ok = ks_svc_reg(xprt, prog, vers, universal, nconf);
    } else {
      ok = ks_svc_reg(xprt, prog, vers, universal, nullptr);
    }
    if (!ok) {
      ks_svc_log("%s couldn't register prog %u vers %u for %s", kPrefix, prog, vers, nconf->nc_netid);
      continue;
    }
    SimpleRegistration reg;
    reg.routine = routine;
    reg.prog = prog;
    reg.vers = vers;
    reg.proc = proc;
    reg.xprt = xprt;
    reg.netid = nconf->nc_netid;
    reg.args.assign(args_size, 0);
    reg.in_proc = in_proc;
    reg.out_proc = out_proc;
    // Growing the vector may move its entries, so the lock must be held here: universal keeps a
    // reference to one while its routine runs.
    g_simple->push_back(std::move(reg));
    // One transport is enough for success, even if others failed.
    done = true;
  }
  thr_mutex_unlock(&g_simple_lock);
  ks_rpc_endconf(handle);
  if (!done) {
    ks_svc_log("%s cant find suitable transport for %s", kPrefix, nettype);
    return -1;
  }
  return 0;
}

// The casts wrap negative numbers, so -1 becomes 4294967295.
int ks_registerrpc(int prog, int vers, int proc, ks_simple_routine routine, xdrproc_t in_proc,
                   xdrproc_t out_proc) {
  return ks_rpc_reg(static_cast<uint32_t>(prog), static_cast<uint32_t>(vers), static_cast<uint32_t>(proc),
                    routine, in_proc, out_proc, "udp");
}
