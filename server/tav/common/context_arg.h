// The argument base that carries the client's context after its ARM correlator: the client's locale
// ("en_US" until one is read) and time zone (empty until one is read).
#ifndef TAVCOMMON_CONTEXT_ARG_H
#define TAVCOMMON_CONTEXT_ARG_H

#include "server/tav/common/arm_correlator_arg.h"

#include "lib/pellutil/ustring.h"

namespace TavCommon {

class ContextArg : public ArmCorrelatorArg {
 public:
  ContextArg();

  const Kesh::UString& client_locale() const;
  virtual Kesh::UString client_time_zone() const { return time_zone_; }
  // The request's own fields.
  virtual bool_t xdr_operation(XDR* xdrs) = 0;

  // Reads the client locale (the text form), replacing "en_US".
  bool_t xdr_client_locale(XDR* xdrs);
  // Reads the client time zone.
  bool_t xdr_client_time_zone(XDR* xdrs);

 private:
  // "en_US" stands in for the locale until one is read or written, so a request that reads its own pays
  // no copy of the default.
  Kesh::UString locale_;
  bool has_locale_ = false;
  Kesh::UString time_zone_;
};

}  // namespace TavCommon

#endif
