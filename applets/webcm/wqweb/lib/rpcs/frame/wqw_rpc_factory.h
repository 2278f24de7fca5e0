// The operation factory: the request's "rpc" parameter names one of 90 web operations; the class registered
// under that name is made over the request and run. Names are compared whole and byte for byte, in the
// order of the name table. Every operation class registers its factory under its rpc_name() in one place
// (register_operation_classes in wqw_rpc_factory.cpp); a name without a registered class is answered by
// the caller as an unknown name.
//
// Class names follow the request names: "WQW_WQase::" + operation + "_rpc" selects "WQW_" + the operation
// in CamelCase + "Rpc" (get_zr_user_database -> WQW_GetZrUserDatabaseRpc); 17 names are exceptions.
//
// The table is process-wide and unlocked: classes register before the first request is served.
#ifndef WQWEB_WQW_RPC_FACTORY_H
#define WQWEB_WQW_RPC_FACTORY_H

#include <new>
#include <ostream>
#include <string>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

typedef WQW_AbstractRpc* (*wqw_rpc_factory_t)(WQW_Request* request, void* context, WCM_MemPool* pool,
                                              WCM_Status* status, std::ostream* out, WQW_WQase* facade);

constexpr int k_wqw_rpc_count = 90;

// Name i (0-based) in the order of comparison; NULL outside the table.
const char* wqw_rpc_name(int i);
// The class a request name selects, or "" for a name that is not one of the 90.
std::string wqw_rpc_class_name(const char* request_name);

// True when a class is registered under the request name.
bool wqw_rpc_is_registered(const char* request_name);

// Registers the factory of one request name; false (nothing registered) for a name not among the 90.
bool wqw_register_rpc_factory(const char* request_name, wqw_rpc_factory_t factory);

template <class Rpc>
WQW_AbstractRpc* wqw_new_rpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                             std::ostream* out, WQW_WQase* facade) {
  return new (std::nothrow) Rpc(request, context, pool, status, out, facade);
}

// Registers an operation class under its rpc_name().
template <class Rpc>
bool wqw_register_rpc() {
  return wqw_register_rpc_factory(Rpc::rpc_name(), &wqw_new_rpc<Rpc>);
}

// A new operation (the caller deletes it) for the request's name, or NULL when the name is missing, not
// registered or the allocation fails. An exception of the operation's constructor passes on.
WQW_AbstractRpc* create_rpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                            std::ostream* out, WQW_WQase* facade);
// Makes the operation and runs it to its end (respond), inside a metering region named after the request;
// false when no class was found. The operation is deleted also when an exception leaves respond.
bool run_rpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status, std::ostream* out,
             WQW_WQase* facade);

#endif  // WQWEB_WQW_RPC_FACTORY_H
