// The arguments of get_all_vobs (procedure 7): the ARM correlator, then the text form of a view uuid (empty:
// no view). The text is converted to the server code page while decoding (a character the code page lacks
// raises the character-encoding exception) and kept as a narrow text.
#ifndef WQRPC_MESSAGES_GET_ALL_VOBS_ARGS_H
#define WQRPC_MESSAGES_GET_ALL_VOBS_ARGS_H

#include "server/tav/tavrpc/xdr_object.h"

#include <string>

namespace WqRpc {

class GetAllVobsArgs : public TavRpc::ArmCorrelatorArg {
 public:
  // Decoding only.
  bool_t xdr(XDR* xdrs) override;

  const std::string& view_uuid() const { return view_uuid_; }

 private:
  std::string view_uuid_;
};

}  // namespace WqRpc

#endif
