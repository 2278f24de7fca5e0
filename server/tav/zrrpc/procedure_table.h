// The procedure table of RPC program 0x20031855 version 1: one row per procedure number, 0 to 30. Filled
// before start-up runs and only read afterwards, so the workers read it without a lock.
#ifndef ZRRPC_PROCEDURE_TABLE_H
#define ZRRPC_PROCEDURE_TABLE_H

#include "lib/tavrpcsvc/xdr/xdr.h"
#include "server/tav/common/xdr_object.h"

#include <cstddef>
#include <cstdint>

namespace ZrRpc {

using TavCommon::XdrObject;

constexpr uint32_t ZRRPC_PROGRAM = 0x20031855;
constexpr uint32_t ZRRPC_VERSION = 1;

// A procedure's work: given the decoded arguments, stores a new result object in `result` and returns true.
typedef bool (*procedure_handler_t)(XdrObject* arguments, XdrObject** result);
// Constructs the row's argument class in `storage` and returns its XdrObject part.
typedef XdrObject* (*args_factory_t)(void* storage);

struct ProcedureEntry {
  procedure_handler_t handler;        // null: the procedure is answered as unavailable
  args_factory_t factory;             // null when the procedure has no arguments
  size_t args_size;                   // bytes the factory needs; 0 when there are no arguments
  xdrproc_t decoder;                  // decodes the argument object
  xdrproc_t encoder;                  // encodes, or in the free direction deletes, the result object
  const char* name;                   // in traces and as the ARM transaction name
  unsigned char arm_transaction[16];  // zero until ARM registers the transaction

  void init(procedure_handler_t handler, args_factory_t factory, size_t args_size, xdrproc_t decoder,
            xdrproc_t encoder, const char* name);
};

ProcedureEntry* procedure_table();
unsigned procedure_table_size();

}  // namespace ZrRpc

#endif
