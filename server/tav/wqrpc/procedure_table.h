// The program table of wqrpc: procedures 3 to 33, one row each, with the procedure's name, its interaction
// kind and, once its handler is built, the handler, argument factory and decoder and result encoder. A row
// without handler is answered PROC_UNAVAIL by the dispatcher; it keeps its name for the logs and ARM.
// Filled before start-up and only read afterwards, except that the ARM registration writes each row's
// transaction id once, before the service loop.
#ifndef WQRPC_PROCEDURE_TABLE_H
#define WQRPC_PROCEDURE_TABLE_H

#include "server/tav/tavrpc/procedure_entry.h"

namespace WqRpc {

constexpr int PROCEDURE_COUNT = 31;
// The number of the first row of the program table.
constexpr int FIRST_PROGRAM_PROCEDURE = 3;

TavRpc::ProcedureEntry* procedure_table();
int procedure_count();

// The most argument bytes a call of the program can carry (the resume procedures' bounded answer), 0 for
// calls bounded by the largest record alone: connections hold no more of a call's record than that.
unsigned largest_arguments(uint32_t program, uint32_t version, uint32_t procedure);

}  // namespace WqRpc

#endif
