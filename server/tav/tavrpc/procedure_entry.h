// One row of a procedure table of the framework, and the program hooks through which the framework asks the
// server program for whatever belongs to the program.
#ifndef TAVRPC_PROCEDURE_ENTRY_H
#define TAVRPC_PROCEDURE_ENTRY_H

#include "server/tav/common/arm_calls.h"
#include "server/tav/common/state_item.h"
#include "server/tav/common/xdr_object.h"
#include "server/tav/tavrpc/props/prop_request.h"

#include <cstdint>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavRpc {

using TavCommon::XdrObject;

class FetchPropsIter;
class PropsResource;

constexpr uint32_t TAVRPC_PROGRAM = 0x20031855;
constexpr uint32_t TAVRPC_VERSION = 1;

// The procedure's work: true with a result in `result` when the result is to be sent, false when nothing is
// to be sent.
typedef bool (*procedure_handler_t)(XdrObject* arguments, XdrObject** result);
// Constructs the row's argument class in `storage` and returns it.
typedef XdrObject* (*args_factory_t)(void* storage);

// How a call may use interaction requests.
enum IreqKind : int32_t {
  IREQ_NONE = 0,            // a handler exists for the call, with its callbacks off
  IREQ_IN_HANDLER = 1,      // while the handler runs
  IREQ_IN_REPLY = 2,        // as 1, and while the result is encoded (ends the reply with the error flag)
  IREQ_IN_PROP_STREAM = 3,  // as 1, and while the result is encoded (ends with an item of the stream)
  IREQ_RESUME = 4,          // the call is itself a resume call
};

struct ProcedureEntry {
  procedure_handler_t handler;  // null: the procedure is answered as unavailable
  args_factory_t factory;       // null when the procedure reads no arguments
  uint32_t args_size;           // bytes the factory needs; 0 when there are no arguments
  xdrproc_t decoder;
  xdrproc_t encoder;                              // encodes the result; its free pass deletes it
  const wchar_t* name;                            // logged, and the ARM transaction name
  unsigned char arm_id[TavCommon::ARM_ID_BYTES];  // zero until the ARM registration fills it
  int32_t ireq_kind;
  int32_t reserved;
};

// What the framework asks of the server program, in the order of first use. Every hook is set.
struct ProgramHooks {
  // Offered each option the framework does not know: true when consumed, `index` left on its last argument.
  bool (*parse_program_option)(int argc, char** argv, int* index);
  bool (*initialize_program)();
  int (*threaded_mode)();
  ProcedureEntry* (*procedure_table)();
  int (*procedure_count)();
  void (*arm_application_name)(Kesh::UString& name);
  void (*before_dispatch)();
  // Given the code and record of a fault or escaped exception: 1 chooses the framework's handler (which
  // aborts under -on_error 1), anything else continues the search (the process ends abnormally).
  int (*exception_filter)(unsigned code, void* record);
  // One information line before and after each handler.
  void (*log_process_identity)(const char* label, const char* text);
  void (*after_dispatch)();
  const char* (*exception_locale)();
  // The program's refusal of a failed downcast of arguments or results, given the expected class name;
  // throws.
  void (*raise_bad_cast)(const char* name);
  // The reply of fetch_props over the target's provider (taken), the request's property list (it stays
  // with the arguments), the fetch option and the state item of the fetch to continue.
  FetchPropsIter* (*make_fetch_props_iter)(PropsResource* provider, const std::vector<PropRequest>* requests,
                                           int32_t fetch_option, const TavCommon::StateItemPtr& state);
  // Makes the call's interaction-request handler for the transport and row (its start-up stores it in the
  // handler list) and returns its resume key; null when no handler could be made. Null hook: no handlers.
  const char* (*make_ireq_handler)(SVCXPRT* transport, const ProcedureEntry* row);
};

}  // namespace TavRpc

#endif
