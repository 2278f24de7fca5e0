// The framework's part of a fetch_props request: the requested properties and the fetch options.
//
// Property requests (a run of XDR enums): one enum is read first, even when there are no entries; for each
// entry the enum read last is its id, and the next enum read decides: -1 starts the entry's meta ids, read
// up to a -2 and followed by one more enum; anything else is already the next entry's id. The enum after
// the last entry is read and dropped, so a client ends the list with one enum of any value. An entry whose
// -1 is followed at once by -2 has no meta ids.
//
// Options: a bool, which must be false in the framework's form (the program reads its target's context
// instead); then a bool and, when it is true, the state handle of the fetch to continue.
#ifndef TAVRPC_PROPS_FETCH_PROPS_ARGS_H
#define TAVRPC_PROPS_FETCH_PROPS_ARGS_H

#include "server/tav/tavrpc/props/prop_request.h"
#include "server/tav/tavrpc/props/props_op_args.h"
#include "server/tav/tavrpc/state_item.h"

#include <vector>

namespace TavRpc {

class FetchPropsArgs : public virtual PropsOpArgs {
 public:
  FetchPropsArgs();
  ~FetchPropsArgs() override;

  bool_t xdr_props(XDR* xdrs, int32_t count) override { return xdr_prop_names(xdrs, count); }
  // xdr_fetch_context, then xdr_fetch_state.
  bool_t xdr_options(XDR* xdrs) override;

  // 0: nothing in this server sets another.
  virtual int32_t fetch_option() const { return fetch_option_; }
  // A bool that must be false.
  virtual bool_t xdr_fetch_context(XDR* xdrs);
  // A bool and, when true, the state handle.
  virtual bool_t xdr_fetch_state(XDR* xdrs);

  bool_t xdr_prop_names(XDR* xdrs, int32_t count);

  const std::vector<PropRequest>& props() const { return props_; }
  // The state item the fetch continues, or none.
  const StateItemPtr& state() const { return state_; }

 private:
  std::vector<PropRequest> props_;
  int32_t fetch_option_ = 0;
  StateItemPtr state_;
};

}  // namespace TavRpc

#endif
