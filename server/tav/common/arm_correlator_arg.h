// The argument base of every request that may carry the client's ARM correlator, read into the calling
// thread's base correlator so that the call's ARM transaction hangs under the client's.
//
// Wire form: unsigned length L; 0 means no correlator; otherwise L opaque bytes, padded to a multiple of
// four. L above 512 (the size of an ARM correlator and of every buffer that receives one) fails the decode
// before anything is read.
#ifndef TAVCOMMON_ARM_CORRELATOR_ARG_H
#define TAVCOMMON_ARM_CORRELATOR_ARG_H

#include "server/tav/common/xdr_object.h"

#include "lib/pellutil/ustring.h"
#include "platform/arm4/arm4.h"

namespace Kesh {
class ArmBuffer;
}

namespace TavCommon {

// Longest correlator a request may carry.
constexpr unsigned ARM_CORRELATOR_MAX = ARM_CORR_MAX_LENGTH;

class ArmCorrelatorArg : public XdrObject {
 public:
  ArmCorrelatorArg();
  // Releases the thread's base correlator when this request filled it.
  ~ArmCorrelatorArg() override;
  ArmCorrelatorArg(const ArmCorrelatorArg&) = delete;
  ArmCorrelatorArg& operator=(const ArmCorrelatorArg&) = delete;

  bool_t xdr(XDR* xdrs) override = 0;
  // Adds the request's URI, when it has one, to the buffer of the procedure's ARM transaction.
  virtual void add_arm_context(Kesh::ArmBuffer& buffer);
  virtual Kesh::UString arm_user();
  virtual Kesh::UString arm_uri();
  // True for the requests whose header form reads the correlator before anything else of their own.
  virtual bool omits_correlator() const;

  // Reads the correlator into the thread's ARM base correlator (into a scratch buffer, dropped, when the
  // thread has none). A length above 512 fails. Other directions succeed without doing anything.
  bool_t xdr_correlator(XDR* xdrs);
  // The thread's base correlator when this request filled it, else null.
  arm_correlator_t* correlator() const { return correlator_; }

 private:
  arm_correlator_t* correlator_;
};

}  // namespace TavCommon

#endif
